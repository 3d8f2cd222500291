#include "readers/pt3header.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string_view>
#include <type_traits>
#include <utility>

#include "heightmap/endian.h"
#include "heightmap/errors.h"

namespace rastelo::pt3 {

namespace {

// Byte offsets of the header chain: TTxtHdr, TBinHdr, TBoardHdr, T_TTTRHdr
// and the imaging header T_Special, then the event records.
constexpr std::size_t kTxtHdrEnd = 328;
constexpr std::size_t kBinHdrEnd = 536;
constexpr std::size_t kBoardHdrEnd = 692;
constexpr std::size_t kTTTRHdrEnd = 728;
constexpr std::size_t kSpecialHdrEnd = 788;
static_assert(kSpecialHdrEnd == kRecordsOffset);

constexpr std::int32_t kMeasModeT3 = 3;

// A count image of 2^26 pixels (8192 x 8192) already takes 256 MiB; scanning
// acquisitions stay far below that, so a larger PixX x PixY comes from a
// damaged header, and accepting it would only let a few bytes of header
// demand gigabytes of memory.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 26;
// Pixels per full line, acceleration zones included: at least one, and at
// most 2^31, which keeps the bin numbers of a line far inside the range that
// the binning computes exactly.
constexpr std::int64_t kMaxPixXReal = std::int64_t{1} << 31;

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  return TrimRight(text);
}

// Reads the header chain up to `end`; false when the file ends before.
bool ReadHeaderPart(InputFile& file, std::array<unsigned char, kSpecialHdrEnd>& bytes,
                    std::size_t end) {
  const std::size_t begin = file.Position();
  return file.ReadSome(bytes.data() + begin, end - begin) == end - begin;
}

// A header value as a message shows it.
template <typename T>
std::string Number(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
  } else {
    return std::to_string(value);
  }
}

}  // namespace

std::optional<Pt3Header> ReadHeaders(InputFile& file, std::string* whyNot) {
  std::array<unsigned char, kSpecialHdrEnd> bytes{};
  auto chars = [&](std::size_t offset, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset, size);
  };
  auto int32 = [&](std::size_t offset) { return LoadLE<std::int32_t>(bytes.data() + offset); };
  auto float32 = [&](std::size_t offset) { return LoadLE<float>(bytes.data() + offset); };

  auto no = [&](std::string reason) -> std::optional<Pt3Header> {
    if (whyNot) *whyNot = std::move(reason);
    return std::nullopt;
  };
  const char* const ended = "the file ends inside the PT3 headers";
  if (!ReadHeaderPart(file, bytes, kTxtHdrEnd)) return no(ended);
  if (Trim(chars(0, 16)) != "PicoHarp 300")
    return no("Ident " + QuotedFileText(Trim(chars(0, 16))) + " is not \"PicoHarp 300\"");
  if (TrimRight(chars(16, 6)) != "2.0")
    return no("FormatVersion " + QuotedFileText(TrimRight(chars(16, 6))) + " is not \"2.0\"");
  if (!ReadHeaderPart(file, bytes, kBinHdrEnd)) return no(ended);
  if (int32(348) != kMeasModeT3)
    return no("MeasMode " + std::to_string(int32(348)) + " is not 3 (T3 mode)");
  if (!ReadHeaderPart(file, bytes, kBoardHdrEnd) || !ReadHeaderPart(file, bytes, kTTTRHdrEnd) ||
      !ReadHeaderPart(file, bytes, kSpecialHdrEnd))
    return no(ended);
  if (int32(732) != 1)
    return no("ImgHdr_Ident " + std::to_string(int32(732)) + " is not 1 (an imaging header)");

  Pt3Header header;
  header.resolution = float32(584);
  header.cntRate0 = int32(704);
  header.records = LoadLE<std::uint32_t>(bytes.data() + 720);
  header.dimensions = int32(728);
  header.acceleration = int32(740);
  header.pattern = int32(744);
  header.pixX = int32(760);
  header.pixY = int32(764);
  header.pixResol = float32(768);
  header.tStartTo = float32(772);
  header.tStopTo = float32(776);
  return header;
}

std::optional<ScanGeometry> Geometry(const Pt3Header& header, std::string* whyNot) {
  auto no = [&](std::string reason) -> std::optional<ScanGeometry> {
    if (whyNot) *whyNot = std::move(reason);
    return std::nullopt;
  };
  auto outOfRange = [](std::string_view field, auto value, std::string_view range) {
    return std::string(field) + " " + Number(value) + " is out of range (" + std::string(range) +
           ")";
  };
  if (header.cntRate0 <= 0) return no(outOfRange("CntRate0", header.cntRate0, "must be positive"));
  if (header.pixX < 1) return no(outOfRange("PixX", header.pixX, "must be at least 1"));
  if (header.pixY < 1) return no(outOfRange("PixY", header.pixY, "must be at least 1"));
  if (std::int64_t{header.pixX} * header.pixY > kMaxPixels)
    return no("PixX x PixY " + Number(header.pixX) + " x " + Number(header.pixY) +
              " is out of range (at most 2^26 pixels)");
  const std::pair<const char*, float> times[] = {{"Resolution", header.resolution},
                                                 {"PixResol", header.pixResol},
                                                 {"TStartTo", header.tStartTo},
                                                 {"TStopTo", header.tStopTo}};
  for (const auto& [field, value] : times)
    if (!std::isfinite(value)) return no(outOfRange(field, value, "must be a finite number"));
  if (!(header.tStopTo > header.tStartTo))
    return no(outOfRange("TStopTo", header.tStopTo,
                         "must be greater than TStartTo " + Number(header.tStartTo)));

  ScanGeometry geometry;
  geometry.syncPeriod = 1e9L / static_cast<long double>(header.cntRate0);
  geometry.resolution = header.resolution;
  geometry.tStartTo = header.tStartTo;
  geometry.tStopTo = header.tStopTo;
  geometry.pixX = header.pixX;
  geometry.pixY = header.pixY;
  // |Acceleration| < 2^31 and PixX <= 2^26 keep both products far inside
  // the 64-bit range, so the truncations are defined.
  const long double zone = static_cast<long double>(header.acceleration) / 100 * header.pixX;
  geometry.pixXReal = header.pixX + static_cast<std::int64_t>(zone * 2);
  geometry.columnOffset = static_cast<std::int64_t>(zone);
  if (geometry.pixXReal < 1 || geometry.pixXReal > kMaxPixXReal)
    return no(outOfRange("Acceleration", header.acceleration,
                         "leaves " + Number(geometry.pixXReal) + " pixels per line"));
  geometry.mirrorEvenLines = header.pattern != 0 && header.dimensions == 3;
  return geometry;
}

// The product of a 26-bit integer, a float and 1000 is exact in extended
// precision, so the halves are real halves.
std::string AmplitudeText(std::int32_t pixels, float pixResol) {
  long double nanometres = std::nearbyint(static_cast<long double>(pixels) * pixResol * 1000);
  if (nanometres == 0) nanometres = 0;  // no "-0"
  char text[96];
  std::snprintf(text, sizeof text, "%.0Lf nm", nanometres);
  return text;
}

}  // namespace rastelo::pt3
