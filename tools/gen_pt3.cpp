// PT3 sample files as a PicoHarp 300 in T3 mode writes them during a
// bidirectional confocal scan: the header chain with its imaging header, then
// photon records (channels 1 to 4), sync-counter overflows and one marker
// (marker bit 4) at the end of every scan line. The photon rate along each
// line follows a picture of hills and a ring, so the decoded image shows it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/outputfile.h"
#include "readers/pt3header.h"
#include "readers/pt3layout.h"
#include "tools/generators.h"
#include "tools/hills.h"

namespace rastelo::gen {

namespace {

constexpr std::int32_t kCntRate0 = 40000000;   // 40 MHz laser: 25 ns sync period
constexpr float kResolution = kPt3Resolution;  // 8 ps bins: 4096 bins span 32.8 ns
constexpr std::int32_t kAcceleration = 5;      // percent of PixX at each line end
constexpr float kTStartTo = 0.05f;
constexpr float kTStopTo = 0.95f;
constexpr float kPixResol = 0.05f;  // micrometres
constexpr double kPhotonsPerSync = 0.025;
constexpr std::uint32_t kMarker = 4;
constexpr std::size_t kBlockRecords = std::size_t{1} << 18;

// Photon rate of every image pixel, 0.05 to about 1: a few Gaussian hills and
// a bright ring.
std::vector<double> Picture(std::int32_t columns, std::int32_t rows, Random& random) {
  struct Hill {
    double x, y, height, width;
  };
  std::vector<Hill> hills;
  const double scale = std::min(columns, rows);
  for (int h = 0; h < 4; ++h)
    hills.push_back({random.Uniform() * columns, random.Uniform() * rows,
                     0.3 + 0.5 * random.Uniform(), (0.08 + 0.15 * random.Uniform()) * scale});
  const double ringX = columns * 0.5, ringY = rows * 0.5, ringRadius = scale * 0.3;
  std::vector<double> rates(static_cast<std::size_t>(columns) * rows);
  for (std::int32_t y = 0; y < rows; ++y)
    for (std::int32_t x = 0; x < columns; ++x) {
      double rate = 0.05;
      for (const Hill& hill : hills) {
        const double d2 = (x - hill.x) * (x - hill.x) + (y - hill.y) * (y - hill.y);
        rate += hill.height * std::exp(-d2 / (2 * hill.width * hill.width));
      }
      const double r = std::hypot(x - ringX, y - ringY) - ringRadius;
      rate += 0.6 * std::exp(-r * r / (2 * 0.0004 * scale * scale + 1));
      rates[static_cast<std::size_t>(y) * columns + x] = rate;
    }
  return rates;
}

class RecordWriter {
 public:
  // Writes at most `limit` records: the count the header announces.
  RecordWriter(OutputFile& out, std::uint64_t limit) : out_(out), limit_(limit) {
    block_.reserve(kBlockRecords);
  }

  // An event at absolute sync count `sync`, preceded by the overflows that
  // the sync counter has made since the last event.
  void Event(std::uint64_t sync, std::uint32_t channel, std::uint32_t dtime) {
    encoder_.Event(sync, channel, dtime, [this](std::uint32_t record) { Put(record); });
  }

  // Pads the file with overflow records up to the announced count.
  void PadToLimit() {
    while (written_ < limit_) Put(pt3::kOverflowRecord);
  }

  void Flush() {
    for (std::uint32_t& record : block_) StoreLE(&record, record);
    out_.Write(block_.data(), block_.size() * sizeof(std::uint32_t));
    block_.clear();
  }

 private:
  void Put(std::uint32_t record) {
    if (written_ == limit_) return;
    block_.push_back(record);
    ++written_;
    if (block_.size() == kBlockRecords) Flush();
  }

  OutputFile& out_;
  std::vector<std::uint32_t> block_;
  std::uint64_t limit_;
  pt3::RecordEncoder encoder_;
  std::uint64_t written_ = 0;
};

// The header fields of a sample scan of `shape`.
pt3::Pt3Header HeaderFields(const SampleShape& shape, std::uint32_t records) {
  return {.resolution = kResolution,
          .cntRate0 = kCntRate0,
          .records = records,
          .dimensions = 3,
          .acceleration = kAcceleration,
          .pattern = 1,  // bidirectional
          .pixX = shape.columns,
          .pixY = shape.rows,
          .pixResol = kPixResol,
          .tStartTo = kTStartTo,
          .tStopTo = kTStopTo};
}

pt3::HeaderChain Header(const SampleShape& shape, std::uint32_t records, std::uint64_t lineSyncs) {
  using namespace pt3;
  HeaderChain chain = WriteHeaders(HeaderFields(shape, records));
  unsigned char* h = chain.data();
  PutText(h, TTxtHdr::CreatorName, "rastelo-gen");
  PutText(h, TTxtHdr::CreatorVersion, "0.1");
  PutText(h, TTxtHdr::FileTime, "01/01/24 12:00:00");
  PutText(h, TTxtHdr::CRLF, "\r\n");
  PutText(h, TTxtHdr::CommentField, "Sample scan written by rastelo-gen");
  Put(h, TBinHdr::Curves, 1);
  Put(h, TBinHdr::RoutingChannels, 4);
  Put(h, TBinHdr::NumberOfBoards, 1);
  Put(h, TBinHdr::RangeNo, 1);  // 4 ps x 2^1
  const double seconds = static_cast<double>(lineSyncs) * shape.rows / kCntRate0;
  Put(h, TBinHdr::Tacq, static_cast<std::int32_t>(std::min(seconds * 1000 + 1, 2e9)));
  Put(h, TBinHdr::StopAt, 99999);
  Put(h, TBinHdr::DispTimeTo, 200);
  Put(h, TBinHdr::DispCountsTo, 10000);
  for (int curve = 0; curve < TBinHdr::kDispCurves; ++curve)
    Put(h, TBinHdr::DispCurveMapTo(curve), curve);
  PutText(h, TBoardHdr::HardwareIdent, "PicoHarp 300");
  PutText(h, TBoardHdr::HardwareVersion, "2.0");
  Put(h, TBoardHdr::HardwareSerial, 1020345);
  Put(h, TBoardHdr::SyncDivider, 1);
  Put(h, TBoardHdr::CFDZeroCross0, 10);
  Put(h, TBoardHdr::CFDLevel0, 50);
  Put(h, TBoardHdr::CFDZeroCross1, 10);
  Put(h, TBoardHdr::CFDLevel1, 50);
  Put(h, T_TTTRHdr::CntRate1, static_cast<std::int32_t>(kCntRate0 * kPhotonsPerSync));
  Put(h, T_TTTRHdr::StopAfter, 100000000);
  Put(h, T_TTTRHdr::StopReason, 1);
  Put(h, T_Special::TimePerPixel, static_cast<std::int32_t>(lineSyncs / shape.columns / 40));  // us
  Put(h, T_Special::X0, 0.0f);
  Put(h, T_Special::Y0, 0.0f);
  Put(h, T_Special::TStartFro, kTStartTo);
  Put(h, T_Special::TStopFro, kTStopTo);
  return chain;
}

// Arrival bin after the sync pulse: a fluorescence decay of 3 ns after an
// instrument delay of 2 ns, within the 25 ns sync period.
std::uint32_t DecayBin(Random& random) {
  const double ns = 2.0 - 3.0 * std::log(1.0 - random.Uniform());
  return static_cast<std::uint32_t>(std::fmod(ns, 25.0) / kResolution);
}

// A standard normal number (Box-Muller).
double Normal(Random& random) {
  const double u = 1.0 - random.Uniform();
  return std::sqrt(-2 * std::log(u)) * std::cos(2 * 3.141592653589793 * random.Uniform());
}

// Arrival bin drawn from `model`, wrapped into the sync period.
std::uint32_t DecayBin(const DecayModel& model, Random& random) {
  double ns;
  if (random.Uniform() < model.background) {
    ns = random.Uniform() * kPt3SyncPeriod;
  } else {
    const bool second = model.tau2 > 0 && random.Uniform() < model.fraction2;
    const double tau = second ? model.tau2 : model.tau1;
    ns = model.shift - tau * std::log(1.0 - random.Uniform());
    if (model.irfSigma > 0) ns += model.irfSigma * Normal(random);
  }
  ns = std::fmod(ns, kPt3SyncPeriod);
  if (ns < 0) ns += kPt3SyncPeriod;
  const auto bin = static_cast<std::uint32_t>(ns / static_cast<double>(kResolution));
  return std::min<std::uint32_t>(bin, 4095);
}

// The arrival bins of the photons of image column x (from 0).
struct Decays {
  const std::vector<DecayModel>& models;
  std::int32_t columns;
  std::uint32_t Draw(std::int64_t x, Random& random) const {
    if (models.empty()) return DecayBin(random);
    const std::int64_t clamped = std::clamp<std::int64_t>(x, 0, columns - 1);
    const auto region =
        static_cast<std::size_t>(clamped * static_cast<std::int64_t>(models.size()) / columns);
    return DecayBin(models[region], random);
  }
};

// One scan line of `lineSyncs` sync periods from `firstSync`: `photons`
// photons spread over the line in proportion to the pixel rates, the
// acceleration zones and the turn-around outside the active window getting a
// dim background. Even lines run backwards (the reader mirrors them).
void WriteLine(RecordWriter& writer, const std::vector<double>& rates, const SampleShape& shape,
               std::int32_t line, std::uint64_t firstSync, std::uint64_t lineSyncs,
               std::uint64_t photons, Random& random) {
  const std::int32_t columns = shape.columns;
  const auto zone = static_cast<std::int64_t>(kAcceleration / 100.0 * columns);
  const std::int64_t pixXReal =
      columns + static_cast<std::int64_t>(kAcceleration / 100.0 * columns * 2);
  const double start = line == 1 ? 0.0 : kTStartTo * static_cast<double>(lineSyncs);
  const double ende = kTStopTo * static_cast<double>(lineSyncs);
  const double width = (ende - start) / static_cast<double>(pixXReal);
  const double background = 0.02;
  // The first scanned line is the last image row.
  const double* row = &rates[static_cast<std::size_t>(shape.rows - line) * columns];

  // Segments in time order: before the window, its pixels, after it.
  struct Segment {
    double begin, length, weight;
    std::int64_t column;  // the image column whose decay its photons follow
  };
  const Decays decays{shape.decays, columns};
  std::vector<Segment> segments;
  segments.push_back({0.0, start, background * start / width, line % 2 == 0 ? columns - 1 : 0});
  for (std::int64_t bin = 0; bin < pixXReal; ++bin) {
    std::int64_t x = bin - zone;  // image column from 0
    if (line % 2 == 0) x = columns - 1 - x;
    const double rate = (x >= 0 && x < columns) ? row[x] : background;
    segments.push_back({start + bin * width, width, rate * (0.85 + 0.3 * random.Uniform()), x});
  }
  segments.push_back({ende, static_cast<double>(lineSyncs) - ende,
                      background * (static_cast<double>(lineSyncs) - ende) / width,
                      line % 2 == 0 ? 0 : columns - 1});

  double total = 0;
  for (const Segment& segment : segments) total += segment.weight;
  double cumulative = 0;
  std::uint64_t placed = 0;
  for (const Segment& segment : segments) {
    cumulative += segment.weight;
    const auto upTo = std::min<std::uint64_t>(
        photons, static_cast<std::uint64_t>(std::llround(cumulative / total * photons)));
    const std::uint64_t count = upTo > placed ? upTo - placed : 0;
    // Stratified times keep the photons of a segment in arrival order.
    for (std::uint64_t i = 0; i < count; ++i) {
      const double at = segment.begin + (i + random.Uniform()) * segment.length / count;
      const auto offset = std::min<std::uint64_t>(static_cast<std::uint64_t>(at), lineSyncs - 1);
      writer.Event(firstSync + offset, 1 + static_cast<std::uint32_t>(random.Next() % 4),
                   decays.Draw(segment.column, random));
    }
    placed += count;
  }
  // Rounding may leave a photon or two: they arrive at the turn-around.
  for (; placed < photons; ++placed)
    writer.Event(firstSync + lineSyncs - 1, 1, decays.Draw(segments.back().column, random));
  writer.Event(firstSync + lineSyncs, 15, kMarker);
}

}  // namespace

DecayModel ParseDecayModel(std::string_view text) {
  DecayModel model;
  const std::string whole(text);
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(',', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(at, end - at);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos)
      throw std::invalid_argument("decay \"" + whole + "\": \"" + std::string(item) +
                                  "\" is not KEY=VALUE");
    const std::string key(item.substr(0, equals));
    const std::string value(item.substr(equals + 1));
    char* stop = nullptr;
    const double number = std::strtod(value.c_str(), &stop);
    if (value.empty() || *stop != 0 || !std::isfinite(number) || number < 0)
      throw std::invalid_argument("decay \"" + whole + "\": \"" + value +
                                  "\" is not a number of at least 0");
    if (key == "tau")
      model.tau1 = number;
    else if (key == "tau2")
      model.tau2 = number;
    else if (key == "fraction2")
      model.fraction2 = number;
    else if (key == "shift")
      model.shift = number;
    else if (key == "irf")
      model.irfSigma = number;
    else if (key == "background")
      model.background = number;
    else
      throw std::invalid_argument("decay \"" + whole + "\": unknown key \"" + key +
                                  "\" (tau, tau2, fraction2, shift, irf, background)");
    at = end + 1;
  }
  if (!(model.tau1 > 0))
    throw std::invalid_argument("decay \"" + whole + "\": tau must be above 0");
  if (model.fraction2 > 1 || model.background > 1)
    throw std::invalid_argument("decay \"" + whole + "\": shares are at most 1");
  return model;
}

std::string GeneratePt3(const std::string& stem, const SampleShape& shape) {
  const std::string name = stem + ".pt3";
  const auto records =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(shape.records, 0xFFFFFFFFu));
  // The file must be one that readers accept: the header goes through the
  // readers' own checks (pixels per line and per image, one marker record
  // per line, ...) before anything is written.
  if (std::string why; !pt3::Geometry(HeaderFields(shape, records), &why))
    throw std::invalid_argument("no PT3 file of " + std::to_string(shape.columns) + " x " +
                                std::to_string(shape.rows) + " pixels and " +
                                std::to_string(records) + " records: " + why);
  const std::uint64_t lines = static_cast<std::uint64_t>(shape.rows);  // at least 1

  // Line duration from the photon rate, at least a few syncs per pixel; the
  // overflows of the whole scan come out of the record budget.
  const std::uint64_t budget = records - lines;
  const std::uint64_t minSyncs = 8 * static_cast<std::uint64_t>(shape.columns) + 64;
  std::uint64_t lineSyncs = std::max<std::uint64_t>(
      minSyncs, static_cast<std::uint64_t>(budget / lines / kPhotonsPerSync));
  // Too few records for the overflows of such long lines: shorten them.
  while (lineSyncs > minSyncs && lines * lineSyncs / pt3::kSyncWrap > budget / 2) lineSyncs /= 2;
  const std::uint64_t overflows = lines * lineSyncs / pt3::kSyncWrap;
  const std::uint64_t photons = budget > overflows ? budget - overflows : 0;

  OutputFile out(name);
  const pt3::HeaderChain header = Header(shape, records, lineSyncs);
  out.Write(header.data(), header.size());

  Random random(shape.seed * 0x9E3779B97F4A7C15ull + 7);
  const std::vector<double> rates = Picture(shape.columns, shape.rows, random);
  RecordWriter writer(out, records);
  // Each line gets photons in proportion to its brightness (plus the dim
  // background of its acceleration zones and turn-around).
  std::vector<double> lineWeights(lines);
  double totalWeight = 0;
  for (std::uint64_t line = 1; line <= lines; ++line) {
    const double* row = &rates[(lines - line) * shape.columns];
    double weight = 0.1 * shape.columns;
    for (std::int32_t x = 0; x < shape.columns; ++x) weight += row[x];
    lineWeights[line - 1] = weight;
    totalWeight += weight;
  }
  double cumulative = 0;
  std::uint64_t given = 0;
  for (std::uint64_t line = 1; line <= lines; ++line) {
    cumulative += lineWeights[line - 1];
    const std::uint64_t upTo =
        line == lines ? photons
                      : std::min<std::uint64_t>(photons, static_cast<std::uint64_t>(std::llround(
                                                             cumulative / totalWeight * photons)));
    const std::uint64_t share = upTo > given ? upTo - given : 0;
    given += share;
    WriteLine(writer, rates, shape, static_cast<std::int32_t>(line), (line - 1) * lineSyncs,
              lineSyncs, share, random);
  }
  // A record budget too small for the overflows of the shortest lines ends
  // the scan early; one that is not used up ends in overflows.
  writer.PadToLimit();
  writer.Flush();
  out.Commit();
  return name;
}

}  // namespace rastelo::gen
