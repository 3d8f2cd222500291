#include "readers/loadwsxm.h"

#include "readers/channelformat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "heightmap/errors.h"
#include "heightmap/filename.h"
#include "heightmap/inputfile.h"
#include "heightmap/numbers.h"
#include "heightmap/stplayout.h"

namespace rastelo {

namespace {

// Real headers are a few kilobytes; the caps keep a binary file taken for a
// header from being scanned or kept whole.
constexpr std::size_t kMaxHeaderLine = std::size_t{1} << 16;
constexpr std::uint64_t kMaxHeaderBytes = std::uint64_t{1} << 20;

enum class SampleType { Short, Single, Double };

struct WsxmHeader {
  std::optional<std::int64_t> headerSize;
  std::optional<std::uint64_t> headerEnd;
  std::optional<std::string> xAmplitude, yAmplitude, zAmplitude, dataType;
  std::optional<std::int32_t> columns, rows;
  HeaderValues lines;
};

// "    Number of rows: 256" within "[General Info]".
void ExamineLine(const std::string& section, std::string_view line, WsxmHeader& h) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view key = TrimSpace(line.substr(0, colon));
  const std::string_view value = TrimSpace(line.substr(colon + 1));
  h.lines.push_back(
      {section.empty() ? std::string(key) : section + "/" + std::string(key), std::string(value)});
  if (key == stp::kHeaderSize)
    h.headerSize = StrToInt(value);
  else if (key == stp::kXAmplitude)
    h.xAmplitude = std::string(value);
  else if (key == stp::kYAmplitude)
    h.yAmplitude = std::string(value);
  else if (key == stp::kZAmplitude)
    h.zAmplitude = std::string(value);
  else if (key == stp::kDataType)
    h.dataType = std::string(value);
  else if (key == stp::kColumns)
    h.columns = StrToInt(value);
  else if (key == stp::kRows)
    h.rows = StrToInt(value);
}

WsxmHeader ReadHeader(InputFile& file) {
  WsxmHeader h;
  LineReader reader(file, kMaxHeaderLine);
  std::string section;
  bool first = true;
  while (!(h.headerSize && reader.Offset() >= static_cast<std::uint64_t>(*h.headerSize))) {
    if (reader.Offset() > kMaxHeaderBytes)
      ThrowFileError(file.Name(), "the header has no end within its first " +
                                      std::to_string(kMaxHeaderBytes) + " bytes");
    const auto line = reader.Next();
    if (!line) break;
    if (first && line->find("WSxM") == std::string_view::npos)
      ThrowNotOfTheKind(file.Name(),
                        "not a WSxM file (its first line is " + QuotedFileText(*line) + ")");
    first = false;
    const std::string_view text = TrimSpace(*line);
    if (text.find(stp::kHeaderEnd) != std::string_view::npos) {
      h.headerEnd = reader.Offset();
      break;
    }
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
      section = std::string(text.substr(1, text.size() - 2));
    else
      ExamineLine(section, text, h);
  }
  return h;
}

SampleType TypeOf(const std::string& fileName, const std::optional<std::string>& text) {
  if (!text) return SampleType::Short;
  const std::string lower = LowerCase(*text);
  if (lower.find("short") != std::string::npos || lower.find(stp::kInteger) != std::string::npos)
    return SampleType::Short;
  if (lower.find(stp::kFloat) != std::string::npos) return SampleType::Single;
  if (lower.find(stp::kDouble) != std::string::npos) return SampleType::Double;
  ThrowFileError(fileName, "unknown image data type " + QuotedFileText(*text));
}

std::size_t WidthOf(SampleType type) {
  return type == SampleType::Short ? 2 : type == SampleType::Single ? 4 : 8;
}

std::int32_t Size(const std::string& fileName, const std::optional<std::int32_t>& size,
                  std::string_view what) {
  if (!size) ThrowFileError(fileName, "the header gives no number of " + std::string(what));
  if (*size <= 0)
    ThrowFileError(fileName, "the number of " + std::string(what) + " " + std::to_string(*size) +
                                 " is not positive");
  return *size;
}

// An extent "100 nm" in metres.
double Extent(const std::string& fileName, const std::optional<std::string>& text,
              std::string_view axis) {
  if (!text) ThrowFileError(fileName, "the header gives no " + std::string(axis) + " amplitude");
  const auto value = PhysicalValue(*text);
  if (!value || value->second != "m" || !(value->first > 0))
    ThrowFileError(fileName, "the " + std::string(axis) + " amplitude " + QuotedFileText(*text) +
                                 " is not a length");
  return value->first;
}

// Scaled so that the samples' range is the Z amplitude, in the one pass
// that converts them.
template <typename S>
FiniteRange ReadSamples(InputFile& file, std::uint64_t start, double amplitude,
                        TSTPDouble& samples) {
  return ReadGridSpanning<S>(file, start, ByteOrder::Little, {false, true}, amplitude, samples);
}

// A WSxM image's header, read and checked against the file: where its
// samples start and what they are.
struct WsxmImage {
  explicit WsxmImage(InputFile opened) : file(std::move(opened)) {}

  InputFile file;
  WsxmHeader header;
  SampleType type = SampleType::Short;
  std::int32_t columns = 0, rows = 0;
  std::uint64_t start = 0;
  double amplitude = 0;  // the Z amplitude in its SI base unit
  ImageChannel channel;  // title, unit and extents; no samples yet
};

WsxmImage Examine(const std::string& fileName) {
  WsxmImage image(OpenChannelFile(fileName));
  InputFile& file = image.file;
  WsxmHeader& h = image.header;
  h = ReadHeader(file);
  image.type = TypeOf(fileName, h.dataType);
  image.columns = Size(fileName, h.columns, "columns");
  image.rows = Size(fileName, h.rows, "rows");
  if (h.headerSize) {
    if (*h.headerSize < 0)
      ThrowFileError(fileName, "negative image header size " + std::to_string(*h.headerSize));
    image.start = static_cast<std::uint64_t>(*h.headerSize);
  } else if (h.headerEnd) {
    image.start = *h.headerEnd;
  } else {
    ThrowFileError(fileName, "the header gives no image header size and has no end line");
  }
  const std::uint64_t samples = std::uint64_t(image.columns) * std::uint64_t(image.rows);
  const std::size_t width = WidthOf(image.type);
  if (image.start > file.Size() || samples > (file.Size() - image.start) / width)
    ThrowFileError(fileName, "the file ends before its " + std::to_string(image.columns) + " x " +
                                 std::to_string(image.rows) + " samples");

  ImageChannel& channel = image.channel;
  channel.xReal = Extent(fileName, h.xAmplitude, "X");
  channel.yReal = Extent(fileName, h.yAmplitude, "Y");
  if (!h.zAmplitude) ThrowFileError(fileName, "the header gives no Z amplitude");
  const auto z = PhysicalValue(*h.zAmplitude);
  if (!z)
    ThrowFileError(fileName,
                   "the Z amplitude " + QuotedFileText(*h.zAmplitude) + " is not a number");
  image.amplitude = z->first;
  channel.unit = z->second == "a.u." ? "" : z->second;
  channel.title = channel.unit == "m" ? "Topography" : "Signal";
  return image;
}

// Whether the image's samples are kept as read, 16-bit steps of a height:
// short samples of a Z amplitude that is a positive length.
bool KeepsSteps(SampleType type, std::string_view unit, double amplitude) {
  return type == SampleType::Short && unit == "m" && amplitude > 0 && std::isfinite(amplitude);
}

// One row of the file's shorts turned in place from the file's
// right-to-left, its extremes taken on the way (see RunVectorised).
template <bool kSwap>
struct TurnRow {
  RASTELO_ALWAYS_INLINE static void Run(std::int16_t* row, std::size_t columns, std::int16_t& low,
                                        std::int16_t& high) {
    std::int16_t lo = low, hi = high;
    for (std::size_t c = 0, d = columns - 1; c < columns / 2; ++c, --d) {
      std::int16_t left = row[c], right = row[d];
      if constexpr (kSwap) {
        left = static_cast<std::int16_t>(__builtin_bswap16(static_cast<std::uint16_t>(left)));
        right = static_cast<std::int16_t>(__builtin_bswap16(static_cast<std::uint16_t>(right)));
      }
      row[c] = right;
      row[d] = left;
      lo = std::min(lo, std::min(left, right));
      hi = std::max(hi, std::max(left, right));
    }
    if (columns % 2) {  // the middle sample stays where it is
      std::int16_t& middle = row[columns / 2];
      if constexpr (kSwap)
        middle = static_cast<std::int16_t>(__builtin_bswap16(static_cast<std::uint16_t>(middle)));
      lo = std::min(lo, middle);
      hi = std::max(hi, middle);
    }
    low = lo;
    high = hi;
  }
};

// The short samples as they are, in the record's row order; Min and Max
// their extremes. The rows are read into their places with one call, then
// each is turned where it lies (reading and turning a block at a time, in
// the cache, measured slower).
void ReadSteps(InputFile& file, std::uint64_t start, TSTPWord& record) {
  const std::size_t columns = static_cast<std::size_t>(record.SizeX);
  const std::size_t rowBytes = columns * sizeof(std::int16_t);
  file.Seek(start);
  file.ReadRows(record.Data.data(), rowBytes, static_cast<std::size_t>(record.SizeY),
                static_cast<std::ptrdiff_t>(rowBytes));
  constexpr bool kSwap = std::endian::native == std::endian::big;
  std::int16_t low = std::numeric_limits<std::int16_t>::max();
  std::int16_t high = std::numeric_limits<std::int16_t>::lowest();
  for (std::int32_t r = 1; r <= record.SizeY; ++r)
    RunVectorised<TurnRow<kSwap>>(record.Row(r), columns, low, high);
  record.Min = low;
  record.Max = high;
}

// The unit of the image's samples: none for steps (Python's Image.scale
// makes them metres), else the channel's.
std::string WsxmSampleUnit(std::span<const HeaderValue> fields) {
  // The header's lines, under "Section/Key".
  auto line = [&](std::string_view key) -> std::optional<std::string> {
    for (const HeaderValue& field : fields) {
      const std::string_view name = field.name;
      const std::size_t slash = name.rfind('/');
      if (name.substr(slash == std::string_view::npos ? 0 : slash + 1) == key)
        if (const auto* text = std::get_if<std::string>(&field.value)) return *text;
    }
    return std::nullopt;
  };
  const std::string unit = ChannelUnit(fields);
  const auto z = PhysicalValue(line(stp::kZAmplitude).value_or(""));
  try {
    if (z && KeepsSteps(TypeOf({}, line(stp::kDataType)), unit, z->first)) return "";
  } catch (const Error&) {
    // An unknown type is read by no one; its unit is the channel's.
  }
  return unit;
}

}  // namespace

ChannelFile LoadWsxmImage(const std::string& fileName, ChannelChoice) {
  WsxmImage image = Examine(fileName);
  ImageChannel& channel = image.channel;
  channel.samples.Resize(image.columns, image.rows);
  FiniteRange range;
  switch (image.type) {
    case SampleType::Short:
      range = ReadSamples<std::int16_t>(image.file, image.start, image.amplitude, channel.samples);
      break;
    case SampleType::Single:
      range = ReadSamples<float>(image.file, image.start, image.amplitude, channel.samples);
      break;
    case SampleType::Double:
      range = ReadSamples<double>(image.file, image.start, image.amplitude, channel.samples);
      break;
  }
  FinishChannel(channel, range);

  ChannelFile result;
  result.metadata = std::move(image.header.lines);
  result.channels.push_back(std::move(channel));
  return result;
}

ReadResult ReadWsxmImage(const ReadRequest& request) {
  request.hooks.Yield();
  WsxmImage image = Examine(request.path);
  const ImageChannel& channel = image.channel;
  if (!KeepsSteps(image.type, channel.unit, image.amplitude))
    return ReadFirstChannel<LoadWsxmImage>(request);
  ReadResult result;
  TSTPWord& record = result.record.emplace<TSTPWord>();
  record.Resize(image.columns, image.rows);
  ReadSteps(image.file, image.start, record);
  // One step is the Z amplitude over the samples' range, as the double
  // reading scales them (sample x amplitude / range, bit for bit); a flat
  // image's heights are 0: its samples are made 0.
  const std::int32_t span = std::int32_t{record.Max} - std::int32_t{record.Min};
  if (span > 0) {
    record.ZStep = image.amplitude / span;
  } else {
    std::fill(record.Data.begin(), record.Data.end(), std::int16_t{0});
    record.Min = record.Max = 0;
    record.ZStep = image.amplitude;
  }
  // The texts name their unit, which the 16-bit writer and the viewer read.
  record.XWert = NumberText(channel.xReal) + " m";
  record.YWert = NumberText(channel.yReal) + " m";
  record.ZWert = NumberText((record.Max - record.Min) * record.ZStep) + " m";
  if (request.wantFields) {
    result.fields = std::move(image.header.lines);
    result.fields.push_back({kChannelTitleField, channel.title});
    result.fields.push_back({kChannelUnitField, channel.unit});
  }
  return result;
}

const FormatDeclaration kWsxmImageFormat{
    .name = "WSxM image",
    .extensions = kWsxmImageExtensions,
    .kind = DataKind::Word,
    .read = ReadWsxmImage,
    .samples = "16-bit heights, other signals in their unit",
    .unitOf = WsxmSampleUnit,
    .viewer = ViewerScaling::Metres,
    .channels = LoadWsxmImage,
    .keepExtension = true,
    .mime = {.type = "application/x-wsxm-spm",
             .comment = "WSxM image",
             .note = "The type Gwyddion gives these files too, so that a desktop with both\n"
                     "finds one type for them.",
             .magic = "WSxM file copyright",
             .magicPriority = 80},
    .dialog = {.position = 6, .label = "WSxM Topographie"},
    .manual =
        "WSxM image (topography, currents and other channels), scaled to its Z\n"
        "amplitude; gives\n.IR NAME .top.stp\n(and so on): 16-bit heights of the image's step "
        "where its\n"
        "samples are short heights, else double-precision samples.",
    .generator = "wsxm-top",
    .example = "wsxm.top",
};

}  // namespace rastelo
