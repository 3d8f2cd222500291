// PicoQuant PTU files of a confocal scan as the acquisition software
// writes them: the image tags, then T3 records in the generic format of
// the newer devices (MultiHarp, PicoHarp 330), with a frame marker, and
// line start and stop markers around each line's photons.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/outputfile.h"
#include "tools/generators.h"
#include "tools/hills.h"
#include "tools/ptuwriter.h"

namespace rastelo::gen {

// Builds a synthetic PTU scan in three stages. GeneratePtu lays out markers and photons on one
// absolute sync clock, PtuRecords packs them into 32-bit records timed relative to the overflows
// written so far, and WritePtu stores tags and records little-endian. Events must come in
// ascending sync order, since the base is subtracted unsigned and an event before it would wrap to
// a huge distance. Packing and type tag both follow the record type, so both calls need the same
// one.
std::vector<std::uint32_t> PtuRecords(std::int64_t recordType,
                                      const std::vector<PtuEvent>& events) {
  using namespace ptu;
  const bool picoHarp = recordType == kPicoHarpT3;
  const std::uint64_t period = picoHarp ? 65536 : 1024;
  std::vector<std::uint32_t> records;
  records.reserve(events.size() + events.size() / 8);
  std::uint64_t base = 0;  // syncs covered by the overflows written
  for (const PtuEvent& e : events) {
    // One overflow goes out per full period, so that the rest fits the sync field. With a period
    // of 1024, an event at sync 2500 gets two overflows, base becomes 2048 and the record holds
    // 452.
    while (e.sync - base >= period) {
      records.push_back(picoHarp ? EncodePicoHarp({Event::Overflow, 0, 0, 0, 0})
                                 : EncodeHydraHarp({Event::Overflow, 1, 0, 0, 0}));
      base += period;
    }
    const Event event{e.marker ? Event::Marker : Event::Photon,
                      static_cast<std::uint32_t>(e.sync - base), e.dtime, e.channel, 0};
    records.push_back(picoHarp ? EncodePicoHarp(event) : EncodeHydraHarp(event));
  }
  return records;
}

void WritePtu(const std::string& path, std::int64_t recordType, const std::vector<PtuTag>& tags,
              const std::vector<std::uint32_t>& records) {
  using namespace ptu;
  std::string header(kMagic);
  header += std::string("1.0.00\0\0", 8);
  auto tag = [&](const std::string& name, std::int32_t index, std::uint32_t type,
                 std::uint64_t value, const std::string& extra = {}) {
    // Zero filling pads the name with NULs, and copying at most kTagNameBytes - 1 characters keeps
    // a terminator.
    char raw[kTagBytes] = {};
    std::memcpy(raw, name.data(), std::min(name.size(), kTagNameBytes - 1));
    StoreLE<std::int32_t>(raw + 32, index);
    StoreLE<std::uint32_t>(raw + 36, type);
    StoreLE<std::uint64_t>(raw + 40, value);
    header.append(raw, sizeof raw);
    header += extra;
  };
  for (const PtuTag& t : tags) {
    if (const auto* i = std::get_if<std::int64_t>(&t.value)) {
      tag(t.name, t.index, kInt8, static_cast<std::uint64_t>(*i));
    } else if (const auto* b = std::get_if<bool>(&t.value)) {
      tag(t.name, t.index, kBool8, *b ? ~std::uint64_t{0} : 0);
    } else if (const auto* d = std::get_if<double>(&t.value)) {
      std::uint64_t bits;
      std::memcpy(&bits, d, sizeof bits);
      tag(t.name, t.index, kFloat8, bits);
    } else {
      // Strings are padded with NULs to a multiple of 8 bytes.
      std::string text = std::get<std::string>(t.value);
      // At least one NUL is added even to a length that is already a multiple of 8: 9 characters
      // become 16, 24 become 32. The tag's value is this padded length, the number of bytes that
      // follow it.
      text.resize((text.size() / 8 + 1) * 8, '\0');
      tag(t.name, t.index, kAnsiString, text.size(), text);
    }
  }
  // The count is taken from the records themselves, and the end tag has to come last because the
  // records follow it directly.
  tag(std::string(kRecordType), -1, kInt8, static_cast<std::uint64_t>(recordType));
  tag(std::string(kRecords), -1, kInt8, records.size());
  tag(std::string(kHeaderEnd), -1, kEmpty8, 0);
  OutputFile file(path);
  file.Write(header);
  std::vector<std::uint32_t> block;
  for (std::size_t i = 0; i < records.size(); i += 1 << 16) {
    block.assign(records.begin() + i, records.begin() + std::min(records.size(), i + (1 << 16)));
    for (std::uint32_t& r : block) StoreLE(&r, r);
    file.Write(block.data(), block.size() * 4);
  }
  file.Commit();
}

std::string GeneratePtu(const std::string& stem, const SampleShape& shape) {
  constexpr std::uint64_t kPixelSyncs = 400;  // 10 us per pixel at 40 MHz
  constexpr std::uint64_t kFlyback = 4000;    // syncs between lines
  const std::uint64_t lineSyncs = kPixelSyncs * static_cast<std::uint64_t>(shape.columns);
  const std::uint64_t pixels = std::uint64_t(shape.columns) * std::uint64_t(shape.rows);
  // One frame marker plus two line markers per row; with fewer records the unsigned subtraction
  // below would wrap.
  if (shape.records < 2 * static_cast<std::uint64_t>(shape.rows) + 1)
    throw std::invalid_argument("a PTU image needs at least two marker records per line");
  const double photonsPerPixel =
      static_cast<double>(shape.records - 2 * shape.rows - 1) / static_cast<double>(pixels);
  Hills hills(shape.columns, shape.rows, shape.seed);
  // Photons have their own random stream, so the picture from Hills doesn't change with their
  // number.
  Random random(shape.seed * 7919 + 3);
  std::vector<PtuEvent> events;
  // Marker n in the ImgHdr tags below is bit n - 1 here: frame 3 is 1 << 2, line start 1 is 1 <<
  // 0, line stop 2 is 1 << 1.
  events.push_back({true, 0, 1u << 2, 0});  // frame
  std::vector<double> heights;
  std::uint64_t sync = 100;
  for (std::int32_t y = 0; y < shape.rows; ++y) {
    hills.Row(y, heights);
    events.push_back({true, sync, 1u << 0, 0});  // line start
    // Photons spread over each pixel's dwell, as many as its brightness.
    double carry = 0;
    for (std::int32_t x = 0; x < shape.columns; ++x) {
      // A height of 0.5 gets the average count. The fraction left over moves on to the next pixel:
      // at 2.6 photons per pixel the first gets 2 and the second 3, from 0.6 + 2.6 = 3.2.
      carry += photonsPerPixel * 2 * heights[x];
      const auto count = static_cast<std::uint64_t>(carry);
      carry -= static_cast<double>(count);
      std::vector<std::uint64_t> at(count);
      for (auto& a : at) a = sync + x * kPixelSyncs + random.Next() % kPixelSyncs;
      // Pixel windows don't overlap, so sorting within each one puts the whole line in the order
      // PtuRecords needs.
      std::sort(at.begin(), at.end());
      for (std::uint64_t a : at)
        events.push_back({false, a, static_cast<std::uint32_t>(random.Next() % 2),
                          static_cast<std::uint32_t>(200 + random.Next() % 800)});
    }
    sync += lineSyncs;
    events.push_back({true, sync, 1u << 1, 0});  // line stop
    sync += kFlyback;
  }
  // The spelled-out value types choose the variant's alternative, and with it the tag type
  // written. Resolution, sync rate and time per pixel must agree with kPixelSyncs: 400 syncs of 25
  // ns are 0.01 ms.
  const std::vector<PtuTag> tags{
      {"File_GUID", std::string("{8C1B6E2A-5B5D-4C4E-9B2B-2A7E6F1C0D3E}")},
      {"File_CreatingTime", 46000.5},
      {"CreatorSW_Name", std::string("Rastelo sample generator")},
      {"Measurement_Mode", std::int64_t{3}},
      {"Measurement_SubMode", std::int64_t{3}},
      {"MeasDesc_GlobalResolution", 25e-9},
      {"MeasDesc_Resolution", 5e-12},
      {"TTResult_SyncRate", std::int64_t{40000000}},
      {"HW_Type", std::string("MultiHarp")},
      {"ImgHdr_Dimensions", std::int64_t{3}},
      {"ImgHdr_Ident", std::int64_t{1}},
      {"ImgHdr_PixX", std::int64_t{shape.columns}},
      {"ImgHdr_PixY", std::int64_t{shape.rows}},
      {"ImgHdr_PixResol", 0.05},
      {"ImgHdr_LineStart", std::int64_t{1}},
      {"ImgHdr_LineStop", std::int64_t{2}},
      {"ImgHdr_Frame", std::int64_t{3}},
      {"ImgHdr_BiDirect", false},
      {"ImgHdr_SinCorrection", std::int64_t{0}},
      {"ImgHdr_TimePerPixel", 0.01},
  };
  const std::string path = stem + ".ptu";
  WritePtu(path, ptu::kGenericT3, tags, PtuRecords(ptu::kGenericT3, events));
  return path;
}

}  // namespace rastelo::gen
