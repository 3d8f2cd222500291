#include "readers/loadscala.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/errors.h"
#include "heightmap/filename.h"
#include "heightmap/findeinheit.h"
#include "heightmap/inputfile.h"
#include "heightmap/numbers.h"
#include "heightmap/vectorised.h"
#include "readers/parameterfile.h"

namespace rastelo {

namespace {

// Height of one raw unit of a topography image in nanometres.
constexpr double kNanometresPerUnit = kScalaNanometresPerStep;

// The Z amplitude of topography samples that span `span` raw units: their
// height range, "68.40 nm".
std::string TopographyRangeText(std::int64_t span) {
  return FormatFixed(static_cast<double>(span) * kNanometresPerUnit, 2) + " nm";
}

std::optional<std::string> CountRange(double min, double max, bool) {
  return RawRangeText(std::llround(max - min));
}

std::optional<std::string> TopographyRange(double min, double max, bool) {
  return TopographyRangeText(std::llround(max - min));
}

}  // namespace

namespace {

// Parameter lines are short; the cap keeps a binary file taken for a
// parameter file from being gathered into one huge line.
constexpr std::size_t kMaxLineLength = std::size_t{1} << 16;

// 1-based position of the last `c` in `text`, 0 when there is none.
std::ptrdiff_t LastPosition(std::string_view text, char c) {
  const auto found = text.rfind(c);
  return found == std::string_view::npos ? 0 : static_cast<std::ptrdiff_t>(found) + 1;
}

// `count` characters from the 1-based `index` on, clipped to the text; empty
// when count is 0 or less.
std::string_view Copy(std::string_view text, std::ptrdiff_t index, std::ptrdiff_t count) {
  const auto size = static_cast<std::ptrdiff_t>(text.size());
  index = std::max<std::ptrdiff_t>(index, 1);
  if (index > size || count <= 0) return {};
  return text.substr(static_cast<std::size_t>(index - 1),
                     static_cast<std::size_t>(std::min(count, size - index + 1)));
}

// What the ".par" file says about the image. A key that never appears
// leaves its field empty.
struct ScalaParameters {
  std::optional<std::int32_t> SizeX;
  std::optional<std::int32_t> SizeY;
  std::optional<std::string> XWert;
  std::optional<std::string> YWert;
  // Every other "Key : value" line, as the file gives it (";" comments
  // kept in the value: "0.0 ;[Degree]"), in file order.
  std::vector<std::pair<std::string, std::string>> others;
};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// A field size line reads like "Field X Size in nm : 500.000 ;[nm]": the value
// stands between the last ":" and the last ";", the unit follows the ";"
// wrapped in one character on each side, which are dropped.
std::string FieldSize(std::string_view line) {
  const auto size = static_cast<std::ptrdiff_t>(line.size());
  const std::ptrdiff_t colon = LastPosition(line, ':');
  const std::ptrdiff_t semicolon = LastPosition(line, ';');
  std::string text(Copy(line, colon + 1, semicolon - colon - 1));
  text += Copy(line, semicolon + 2, size - semicolon - 2);
  return CollapseBlanks(text);
}

// "Image Size in X : 256": the integer after the last ":".
std::int32_t ImageSize(std::string_view line) {
  return StrToInt(line.substr(static_cast<std::size_t>(LastPosition(line, ':'))));
}

ScalaParameters ReadParameters(InputFile& file) {
  ScalaParameters parameters;
  LineReader lines(file, kMaxLineLength);
  while (auto line = lines.Next()) {
    // One line may hold several keys; a later line overrides an earlier one.
    if (line->find(kScalaFieldX) != std::string_view::npos) parameters.XWert = FieldSize(*line);
    if (line->find(kScalaFieldY) != std::string_view::npos) parameters.YWert = FieldSize(*line);
    if (line->find(kScalaSizeX) != std::string_view::npos) parameters.SizeX = ImageSize(*line);
    if (line->find(kScalaSizeY) != std::string_view::npos) parameters.SizeY = ImageSize(*line);
    // Comment lines start with ";".
    const std::string_view content = Trimmed(*line);
    const std::size_t colon = content.find(':');
    if (content.empty() || content.front() == ';' || colon == std::string_view::npos) continue;
    const std::string_view key = Trimmed(content.substr(0, colon));
    if (key.empty() || key == kScalaFieldX || key == kScalaFieldY || key == kScalaSizeX ||
        key == kScalaSizeY)
      continue;
    parameters.others.emplace_back(key, Trimmed(content.substr(colon + 1)));
  }
  return parameters;
}

// Count images: each sample is two unsigned big-endian words, the first
// weighted by 256 (not 65536), so values run from 0 to 16842495.
struct CountImage {
  using Record = TSCALALong;
  static constexpr std::size_t kBytesPerSample = 4;

  // Turns the raw bytes of a row, read straight into the samples, into
  // values in place, and widens min and max to them. Written as plain
  // loops over whole words so that the compiler vectorises them.
  RASTELO_ALWAYS_INLINE static void DecodeRow(std::int32_t* row, std::int32_t columns,
                                              std::int32_t& min, std::int32_t& max) {
    std::int32_t lowest = min;
    std::int32_t highest = max;
    for (std::int32_t k = 0; k < columns; ++k) {
      std::int32_t value;
      if constexpr (std::endian::native == std::endian::little) {
        // The bytes b0 b1 b2 b3 give (b0 b1) * 256 + (b2 b3).
        std::uint32_t w;
        std::memcpy(&w, row + k, 4);
        value = static_cast<std::int32_t>(((w & 0xFF) << 16) + (((w >> 8) & 0xFF) << 8) +
                                          (((w >> 16) & 0xFF) << 8) + (w >> 24));
      } else {
        const auto* bytes = reinterpret_cast<const unsigned char*>(row + k);
        value = LoadBE<std::uint16_t>(bytes) * 256 + LoadBE<std::uint16_t>(bytes + 2);
      }
      row[k] = value;
      lowest = std::min(lowest, value);
      highest = std::max(highest, value);
    }
    min = lowest;
    max = highest;
  }

  static std::string ZWert(std::int32_t min, std::int32_t max) {
    return RawRangeText(std::int64_t{max} - min);
  }
  static constexpr double kMetresPerStep = 0;  // counts are no heights
};

// Topography images: signed big-endian 16-bit samples, each row stored from
// its last column to its first.
struct TopographyImage {
  using Record = TSCALAInt;
  static constexpr std::size_t kBytesPerSample = 2;

  RASTELO_ALWAYS_INLINE static void DecodeRow(std::int16_t* row, std::int32_t columns,
                                              std::int16_t& min, std::int16_t& max) {
    std::int16_t lowest = min;
    std::int16_t highest = max;
    for (std::int32_t k = 0; k < columns; ++k) {
      const auto raw = static_cast<std::uint16_t>(row[k]);
      const auto value = static_cast<std::int16_t>(
          std::endian::native == std::endian::little ? (raw >> 8) | (raw << 8) : raw);
      row[k] = value;
      lowest = std::min(lowest, value);
      highest = std::max(highest, value);
    }
    min = lowest;
    max = highest;
    std::reverse(row, row + columns);
  }

  static std::string ZWert(std::int16_t min, std::int16_t max) {
    return TopographyRangeText(std::int32_t{max} - std::int32_t{min});
  }
  static constexpr double kMetresPerStep = kScalaMetresPerStep;
};

// The sizes must be positive and the image file must hold every sample they
// promise; both are checked before any sample memory is allocated.
void CheckImage(const ScalaParameters& parameters, const std::string& parameterName,
                const InputFile& image, std::size_t bytesPerSample) {
  if (!parameters.SizeX || !parameters.SizeY)
    ThrowFileError(parameterName, "the \"Image Size in X\" or \"Image Size in Y\" line is missing");
  if (*parameters.SizeX <= 0 || *parameters.SizeY <= 0)
    ThrowFileError(parameterName, "the image size " + std::to_string(*parameters.SizeX) + " x " +
                                      std::to_string(*parameters.SizeY) + " is not positive");
  const std::uint64_t needed =
      std::uint64_t(*parameters.SizeX) * std::uint64_t(*parameters.SizeY) * bytesPerSample;
  if (image.Size() < needed)
    ThrowFileError(image.Name(), "the image file holds " + std::to_string(image.Size()) +
                                     " bytes, but " + std::to_string(*parameters.SizeX) + " x " +
                                     std::to_string(*parameters.SizeY) + " samples need " +
                                     std::to_string(needed));
}

// Decodes `count` consecutive rows in place (see RunVectorised).
template <typename Format>
struct DecodeRows {
  using Sample = typename Format::Record::Sample;
  RASTELO_ALWAYS_INLINE static void Run(Sample* rows, std::int32_t count, std::int32_t columns,
                                        Sample& min, Sample& max) {
    for (std::int32_t i = 0; i < count; ++i)
      Format::DecodeRow(rows + std::size_t(i) * std::size_t(columns), columns, min, max);
  }
};

// Reads rows straight into the record in chunks of about 1 MiB and decodes
// each chunk while it is still in the cache.
template <typename Format>
void ReadSamples(InputFile& image, typename Format::Record& record) {
  using Sample = typename Format::Record::Sample;
  static_assert(sizeof(Sample) == Format::kBytesPerSample);
  const std::int32_t columns = record.SizeX;
  const std::size_t rowBytes = std::size_t(columns) * sizeof(Sample);
  const std::int32_t rowsPerChunk =
      static_cast<std::int32_t>(std::max<std::size_t>(1, (std::size_t{1} << 20) / rowBytes));

  // Every image has at least one sample, so these become true extremes.
  Sample min = std::numeric_limits<Sample>::max();
  Sample max = std::numeric_limits<Sample>::lowest();
  for (std::int32_t first = 1; first <= record.SizeY; first += rowsPerChunk) {
    const std::int32_t count = std::min(rowsPerChunk, record.SizeY - first + 1);
    image.ReadExact(record.Row(first), rowBytes * std::size_t(count));
    RunVectorised<DecodeRows<Format>>(record.Row(first), count, columns, min, max);
  }
  record.Min = min;
  record.Max = max;
  record.ZWert = Format::ZWert(min, max);
  record.ZStep = Format::kMetresPerStep;
}

// The parameter values an image was made with, under their keys.
HeaderValues UsedFields(const ScalaParameters& parameters) {
  HeaderValues fields{{kScalaSizeX, std::int64_t{*parameters.SizeX}},
                      {kScalaSizeY, std::int64_t{*parameters.SizeY}}};
  if (parameters.XWert) fields.push_back({kScalaFieldX, *parameters.XWert});
  if (parameters.YWert) fields.push_back({kScalaFieldY, *parameters.YWert});
  for (const auto& [key, value] : parameters.others) fields.push_back({key, value});
  return fields;
}

template <typename Format>
bool LoadScala(const std::string& FileName, typename Format::Record& T, std::string* whyNot,
               HeaderValues* fields) {
  const SplitFileName split = SplitName(FileName);
  std::string parameterName = split.Path + split.Name + std::string(kScalaParameterExtension);
  // The image first: a name that names nothing is told as such (an error,
  // as for every image that cannot be opened), not as a missing parameter
  // file.
  InputFile image(FileName);
  std::string reason;
  auto parameterFile = OpenParameterFile(parameterName, &reason);
  if (!parameterFile) {
    if (whyNot) *whyNot = FileProblem(parameterName, "parameter file: " + reason);
    return false;
  }
  const ScalaParameters parameters = ReadParameters(*parameterFile);

  CheckImage(parameters, parameterName, image, Format::kBytesPerSample);

  // Filled aside and handed over only once complete, so that a failure never
  // leaves T with sizes its samples do not match.
  typename Format::Record record;
  record.XWert = parameters.XWert.value_or(T.XWert);
  record.YWert = parameters.YWert.value_or(T.YWert);
  record.Resize(*parameters.SizeX, *parameters.SizeY);
  ReadSamples<Format>(image, record);
  if (fields) *fields = UsedFields(parameters);
  T = std::move(record);
  return true;
}

}  // namespace

bool Load_SCALA_Count(const std::string& FileName, TSCALALong& T, std::string* whyNot,
                      HeaderValues* fields) {
  return LoadScala<CountImage>(FileName, T, whyNot, fields);
}

bool Load_SCALA_Int(const std::string& FileName, TSCALAInt& T, std::string* whyNot,
                    HeaderValues* fields) {
  return LoadScala<TopographyImage>(FileName, T, whyNot, fields);
}

ReadResult ReadSCALACount(const ReadRequest& request) {
  ReadResult result;
  std::string whyNot;
  if (!Load_SCALA_Count(request.path, result.record.emplace<TSCALALong>(), &whyNot,
                        request.wantFields ? &result.fields : nullptr))
    throw CannotRead(std::move(whyNot));
  return result;
}

ReadResult ReadSCALATopography(const ReadRequest& request) {
  ReadResult result;
  std::string whyNot;
  if (!Load_SCALA_Int(request.path, result.record.emplace<TSCALAInt>(), &whyNot,
                      request.wantFields ? &result.fields : nullptr))
    throw CannotRead(std::move(whyNot));
  return result;
}

namespace {
constexpr std::string_view kCountExtensions[] = {".tlf0", ".tlf1", ".tlf2", ".tlf3"};
constexpr std::string_view kTopographyExtensions[] = {".tb0", ".tb1", ".tf0", ".tf1"};
// The first channel's, the only one the Add dialog's SCALA row has offered.
constexpr std::string_view kDialogExtensions[] = {".tlf0"};
}  // namespace

const FormatDeclaration kScalaCountFormat{
    .name = "SCALA count image",
    .extensions = kCountExtensions,
    .kind = DataKind::Long,
    .read = ReadSCALACount,
    .samples = "counts",
    .unit = "counts",
    .rangeText = CountRange,
    .companion = kScalaParameterExtension,
    .mime = {.type = "application/x-scala-count-image", .comment = "SCALA count image"},
    .dialog = {.position = 3, .label = "SCALA Bilder", .extensions = kDialogExtensions},
    .manual =
        "SCALA count image, with its parameter file\n.IR NAME .par\nbeside it; gives\n"
        ".IR NAME .tlf0.stp\nand so on.",
    .generator = "scala-count",
    .example = "scala.tlf0",
};

const FormatDeclaration kScalaTopographyFormat{
    .name = "SCALA topography image",
    .extensions = kTopographyExtensions,
    .kind = DataKind::Word,
    .read = ReadSCALATopography,
    .samples = "16-bit heights",
    .rangeText = TopographyRange,
    .companion = kScalaParameterExtension,
    .mime = {.type = "application/x-scala-topography-image", .comment = "SCALA topography image"},
    .manual = "SCALA topography image, with\n.IR NAME .par;\ngives\n.IR NAME .tf0.stp\nand so on.",
    .generator = "scala-topo",
    .example = "scala.tf0",
};

}  // namespace rastelo
