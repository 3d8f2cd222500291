#include "readers/loadwsxm.h"

#include "readers/channelformat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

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

}  // namespace

ChannelFile LoadWsxmImage(const std::string& fileName, ChannelChoice) {
  InputFile file = OpenChannelFile(fileName);
  WsxmHeader h = ReadHeader(file);
  const SampleType type = TypeOf(fileName, h.dataType);
  const std::int32_t columns = Size(fileName, h.columns, "columns");
  const std::int32_t rows = Size(fileName, h.rows, "rows");
  std::uint64_t start = 0;
  if (h.headerSize) {
    if (*h.headerSize < 0)
      ThrowFileError(fileName, "negative image header size " + std::to_string(*h.headerSize));
    start = static_cast<std::uint64_t>(*h.headerSize);
  } else if (h.headerEnd) {
    start = *h.headerEnd;
  } else {
    ThrowFileError(fileName, "the header gives no image header size and has no end line");
  }
  const std::uint64_t samples = std::uint64_t(columns) * std::uint64_t(rows);
  const std::size_t width = WidthOf(type);
  if (start > file.Size() || samples > (file.Size() - start) / width)
    ThrowFileError(fileName, "the file ends before its " + std::to_string(columns) + " x " +
                                 std::to_string(rows) + " samples");

  ImageChannel channel;
  channel.xReal = Extent(fileName, h.xAmplitude, "X");
  channel.yReal = Extent(fileName, h.yAmplitude, "Y");
  if (!h.zAmplitude) ThrowFileError(fileName, "the header gives no Z amplitude");
  const auto z = PhysicalValue(*h.zAmplitude);
  if (!z)
    ThrowFileError(fileName,
                   "the Z amplitude " + QuotedFileText(*h.zAmplitude) + " is not a number");
  channel.unit = z->second == "a.u." ? "" : z->second;
  channel.title = channel.unit == "m" ? "Topography" : "Signal";

  channel.samples.Resize(columns, rows);
  FiniteRange range;
  switch (type) {
    case SampleType::Short:
      range = ReadSamples<std::int16_t>(file, start, z->first, channel.samples);
      break;
    case SampleType::Single:
      range = ReadSamples<float>(file, start, z->first, channel.samples);
      break;
    case SampleType::Double:
      range = ReadSamples<double>(file, start, z->first, channel.samples);
      break;
  }
  FinishChannel(channel, range);

  ChannelFile result;
  result.metadata = std::move(h.lines);
  result.channels.push_back(std::move(channel));
  return result;
}

const FormatDeclaration kWsxmImageFormat{
    .name = "WSxM image",
    .extensions = kWsxmImageExtensions,
    .kind = DataKind::Double,
    .read = ReadFirstChannel<LoadWsxmImage>,
    .samples = "heights in metres, other signals in their unit",
    .unitOf = ChannelUnit,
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
        "amplitude; gives\n.IR NAME .top.stp\n(and so on) with double-precision samples.",
    .generator = "wsxm-top",
    .example = "wsxm.top",
};

}  // namespace rastelo
