/*
 * Reads a Nanonis scan into image channels with their extents, units and metadata. LoadNanonisScan
 * drives the work: ReadHeader cuts the text header into tags and finds where the samples start,
 * then Numbers and Images turn single tags into sizes and a list of stored images. The position of
 * an image in that list fixes its place in the file, so the list must keep the order of the table.
 * The sizes are checked against the file's length before memory is taken for samples. A problem in
 * the header ends in an error that names the file.
 */
#include "readers/loadsxm.h"

#include "readers/channelformat.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "heightmap/errors.h"
#include "heightmap/filename.h"
#include "heightmap/inputfile.h"

namespace rastelo {

namespace {

// Real headers are a few kilobytes; the cap keeps a binary file taken for a
// scan from being scanned whole.
constexpr std::size_t kMaxHeaderBytes = std::size_t{1} << 20;
constexpr std::string_view kHeaderEnd = ":SCANIT_END:";
constexpr std::string_view kDataMark = "\x1A\x04";

struct Tag {
  std::string name;
  std::string value;  // its value lines, joined by "\n"
};

// A line ":NAME:" opens a tag.
std::optional<std::string_view> TagName(std::string_view line) {
  // A name needs at least one character, so "::" is a value line and not a tag.
  line = TrimSpace(line);
  if (line.size() < 3 || line.front() != ':' || line.back() != ':') return std::nullopt;
  return line.substr(1, line.size() - 2);
}

// The parsed header. dataStart is counted from the start of the file. Find gives the first of
// several tags with the same name, or null; its pointer is into tags, so it holds only while the
// header lives and tags is left unchanged.
struct ScanHeader {
  std::vector<Tag> tags;
  std::uint64_t dataStart = 0;

  const std::string* Find(std::string_view name) const {
    for (const Tag& tag : tags)
      if (tag.name == name) return &tag.value;
    return nullptr;
  }
};

ScanHeader ReadHeader(InputFile& file) {
  const std::string& name = file.Name();
  std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), kMaxHeaderBytes)),
                   '\0');
  file.ReadExact(text.data(), text.size());
  // With position 0, rfind compares only the start of the text and does not search the rest.
  if (text.rfind(":NANONIS_VERSION:", 0) != 0)
    ThrowNotOfTheKind(name, "not a Nanonis scan (it does not start with :NANONIS_VERSION:)");
  const std::size_t end = text.find(kHeaderEnd);
  if (end == std::string::npos)
    ThrowFileError(name, "the header has no " + std::string(kHeaderEnd) + " line");
  // The search starts at the end tag, so the same two bytes earlier in the header are not taken
  // for the mark. Both must lie within the bytes read above.
  const std::size_t mark = text.find(kDataMark, end);
  if (mark == std::string::npos)
    ThrowFileError(name, "the header's end is not followed by the data mark 0x1A 0x04");

  ScanHeader header;
  header.dataStart = mark + kDataMark.size();
  // The view stops before the end tag, which therefore never becomes a tag itself.
  std::string_view rest(text.data(), end);
  Tag* current = nullptr;
  while (!rest.empty()) {
    const std::size_t stop = rest.find('\n');
    std::string_view line = rest.substr(0, stop);
    // The last line may lack its newline. Then stop is npos, and stop + 1 would wrap to 0 and the
    // loop would never end, so the whole rest is dropped instead.
    rest.remove_prefix(stop == std::string_view::npos ? rest.size() : stop + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const auto tag = TagName(line)) {
      header.tags.push_back({std::string(*tag), {}});
      // push_back may move the tags, so the pointer is taken anew after each one. Lines before the
      // first tag have no owner and are skipped.
      current = &header.tags.back();
    } else if (current) {
      // The newline goes in only once there is text, so leading blank lines vanish while inner
      // ones stay: "", "a", "", "b" give "a\n\nb".
      if (!current->value.empty()) current->value += '\n';
      current->value += line;
    }
  }
  for (Tag& tag : header.tags) {
    // Trailing blank lines and the value's indent are not part of it.
    while (!tag.value.empty() && (tag.value.back() == '\n' || tag.value.back() == ' '))
      tag.value.pop_back();
  }
  return header;
}

// The numbers of a tag's value, at least count of them. Further numbers are returned too, but one
// field that is no number fails the whole tag. A unit behind a number is ignored.
std::vector<double> Numbers(const std::string& fileName, const ScanHeader& header,
                            std::string_view tag, std::size_t count) {
  const std::string* value = header.Find(tag);
  if (!value) ThrowFileError(fileName, "the header has no :" + std::string(tag) + ": tag");
  std::vector<double> numbers;
  for (std::string_view field : SplitFields(*value)) {
    const auto number = PhysicalValue(field);
    if (!number)
      ThrowFileError(fileName, "the :" + std::string(tag) + ": value " + QuotedFileText(*value) +
                                   " is not " + std::to_string(count) + " numbers");
    numbers.push_back(number->first);
  }
  if (numbers.size() < count)
    ThrowFileError(fileName, "the :" + std::string(tag) + ": value " + QuotedFileText(*value) +
                                 " is not " + std::to_string(count) + " numbers");
  return numbers;
}

struct Image {
  std::string title;
  std::string unit;
  bool backward = false;
};

// The images ":DATA_INFO:" lists, in the order of the file: a table with a
// title line (Channel, Name, Unit, Direction, ...) and a line per channel.
std::vector<Image> Images(const std::string& fileName, const ScanHeader& header) {
  const std::string* info = header.Find("DATA_INFO");
  if (!info) ThrowFileError(fileName, "the header has no :DATA_INFO: tag");
  std::vector<std::string_view> lines;
  for (std::string_view line : SplitFields(*info, '\n'))
    if (!TrimSpace(line).empty()) lines.push_back(line);
  if (lines.empty()) ThrowFileError(fileName, "the :DATA_INFO: tag lists no channel");
  const auto titles = SplitFields(lines[0]);
  // Columns are found by title, so their order in the table is free; a missing title is an error.
  auto column = [&](std::string_view title) -> std::size_t {
    for (std::size_t i = 0; i < titles.size(); ++i)
      if (titles[i] == title) return i;
    ThrowFileError(fileName, "the :DATA_INFO: table has no " + std::string(title) + " column");
  };
  const std::size_t name = column("Name"), unit = column("Unit"), direction = column("Direction");
  std::vector<Image> images;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Splitting at tabs alone keeps a channel name with spaces in one cell. Blank cells are
    // dropped, so a leading tab does not shift the cells against the titles.
    const auto fields = SplitFields(lines[i], '\t');
    std::vector<std::string_view> cells;
    for (std::string_view cell : fields)
      if (!TrimSpace(cell).empty()) cells.push_back(TrimSpace(cell));
    // With Name, Unit and Direction at 1, 2 and 3, a line needs four cells.
    if (cells.size() <= std::max({name, unit, direction}))
      ThrowFileError(fileName,
                     "the :DATA_INFO: line " + QuotedFileText(lines[i]) + " has too few fields");
    const std::string title(cells[name]);
    const std::string_view way = cells[direction];
    const ScaledUnit scaled = SplitUnit(cells[unit]);
    // Image keeps only the base unit, so a power of ten would be lost and the heights come out
    // wrong by that factor.
    if (scaled.exponent != 0)
      ThrowFileError(fileName,
                     "the channel unit " + QuotedFileText(cells[unit]) + " is not an SI base unit");
    const bool forward = way == "both" || way == "forward";
    const bool backward = way == "both" || way == "backward";
    if (!forward && !backward)
      ThrowFileError(fileName, "unknown scan direction " + QuotedFileText(way));
    // Forward must come before backward: "both" adds two images, and their order here is their
    // order in the file.
    if (forward) images.push_back({title + " (forward)", scaled.base, false});
    if (backward) images.push_back({title + " (backward)", scaled.base, true});
  }
  if (images.empty()) ThrowFileError(fileName, "the :DATA_INFO: tag lists no channel");
  return images;
}

}  // namespace

ChannelFile LoadNanonisScan(const std::string& fileName, ChannelChoice choice) {
  InputFile file = OpenChannelFile(fileName);
  const ScanHeader header = ReadHeader(file);

  const std::string* type = header.Find("SCANIT_TYPE");
  // Without a type tag the samples are taken as big-endian.
  ByteOrder order = ByteOrder::Big;
  if (type) {
    const auto words = SplitFields(*type);
    const bool single = !words.empty() && words[0] == "FLOAT";
    const bool lsb = words.size() > 1 && words[1] == "LSBFIRST";
    const bool msb = words.size() > 1 && words[1] == "MSBFIRST";
    if (!single || !(lsb || msb))
      ThrowFileError(fileName, "unknown sample type " + QuotedFileText(*type));
    order = lsb ? ByteOrder::Little : ByteOrder::Big;
  }
  const std::vector<double> pixels =
      Numbers(fileName, header, header.Find("SCAN_PIXELS") ? "SCAN_PIXELS" : "SCAN_PIXEL", 2);
  const std::vector<double> range = Numbers(fileName, header, "SCAN_RANGE", 2);
  std::vector<double> offset{0, 0};
  if (header.Find("SCAN_OFFSET")) offset = Numbers(fileName, header, "SCAN_OFFSET", 2);
  // Written as a negation so that NaN fails too. The range test comes first, which keeps the cast
  // defined and the size within 32 bits; 256.5 then fails against its whole part 256.
  for (double p : {pixels[0], pixels[1]})
    if (!(p >= 1 && p <= 1e9) || p != static_cast<double>(static_cast<std::int64_t>(p)))
      ThrowFileError(fileName, "the scan size " +
                                   QuotedFileText(*header.Find(
                                       header.Find("SCAN_PIXELS") ? "SCAN_PIXELS" : "SCAN_PIXEL")) +
                                   " is not two positive whole numbers");
  const auto columns = static_cast<std::int32_t>(pixels[0]);
  const auto rows = static_cast<std::int32_t>(pixels[1]);
  const std::string* direction = header.Find("SCAN_DIR");
  // A missing direction tag counts as "up".
  const bool down = direction && TrimSpace(*direction) == "down";
  if (direction && !down && TrimSpace(*direction) != "up")
    ThrowFileError(fileName, "unknown scan direction " + QuotedFileText(*direction));

  const std::vector<Image> images = Images(fileName, header);
  const std::uint64_t imageBytes = std::uint64_t(columns) * std::uint64_t(rows) * 4;
  const std::uint64_t available =
      file.Size() > header.dataStart ? file.Size() - header.dataStart : 0;
  // Dividing avoids the overflow that multiplying by the number of images could bring; Images
  // never returns an empty list. Two images of 256 x 256 need 262144 bytes each, so 524287
  // available bytes give 262143 and are refused. All images must be there even when only the first
  // is wanted.
  if (imageBytes > available / images.size())
    ThrowFileError(fileName, "the file ends before its " + std::to_string(images.size()) +
                                 " images of " + std::to_string(columns) + " x " +
                                 std::to_string(rows) + " samples");

  ChannelFile result;
  for (const Tag& tag : header.tags) result.metadata.push_back({tag.name, tag.value});
  const std::size_t wanted = choice == ChannelChoice::All ? images.size() : 1;
  for (std::size_t i = 0; i < wanted; ++i) {
    ImageChannel channel;
    channel.title = images[i].title;
    channel.unit = images[i].unit;
    channel.xReal = range[0];
    channel.yReal = range[1];
    // An offset of 0 with a range of 1e-7 puts the corner at -5e-8.
    channel.xOffset = offset[0] - range[0] / 2;
    channel.yOffset = offset[1] - range[1] / 2;
    channel.samples.Resize(columns, rows);
    // This range hides the vector of the same name, so the extents have to be set above it. The
    // start is computed from i, so no image depends on the one before having been read.
    const FiniteRange range = ReadGrid<float>(file, header.dataStart + i * imageBytes, order,
                                              {down, images[i].backward}, 1, 0, channel.samples);
    FinishChannel(channel, range);
    result.channels.push_back(std::move(channel));
  }
  return result;
}

namespace {
constexpr std::string_view kSxmExtensions[] = {".sxm"};
}  // namespace

// The magic text is the one ReadHeader demands at the start of the file; the two must change
// together.
const FormatDeclaration kNanonisScanFormat{
    .name = "Nanonis scan",
    .extensions = kSxmExtensions,
    .kind = DataKind::Double,
    .read = ReadFirstChannel<LoadNanonisScan>,
    .samples = "the first channel, in its unit",
    .unitOf = ChannelUnit,
    .viewer = ViewerScaling::Metres,
    .channels = LoadNanonisScan,
    .keepExtension = true,
    .mime = {.type = "application/x-nanonis-spm",
             .comment = "Nanonis scan",
             .note = "The type Gwyddion gives these files too.",
             .magic = ":NANONIS_VERSION:",
             .magicPriority = 80},
    .dialog = {.position = 7, .label = "Nanonis Bilder"},
    .manual =
        "Nanonis scan; its first channel (forward) gives\n.IR NAME .sxm.stp ,\n"
        "every channel and direction is read by Python's read_all.",
    .generator = "sxm",
    .example = "nanonis.sxm",
};

}  // namespace rastelo
