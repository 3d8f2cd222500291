/*
 * Turns a Nanoscope file into image channels with physical extents and units. ReadHeader first
 * splits the text header into sections of keys and values, all still strings; LoadNanoscope then
 * walks the image lists among them, reads the samples each one points to and scales them. The
 * sections are all parsed before the first image because an image can depend on lines elsewhere:
 * the sensitivity its Z scale names, or a scan size it lacks itself. Broken geometry or an
 * unreadable Z scale throws an error naming the file, while a sensitivity that is not found only
 * leaves the channel in volts.
 */
#include "readers/loadnanoscope.h"

#include "readers/channelformat.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "heightmap/errors.h"
#include "heightmap/inputfile.h"
#include "heightmap/numbers.h"

namespace rastelo {

namespace {

// Real headers are 8 to 40 kB; the cap keeps a damaged length from being
// read whole.
constexpr std::uint64_t kMaxHeaderBytes = std::uint64_t{4} << 20;

struct Entry {
  std::string key;  // without the "\" and any "@N:" group
  std::string value;
};

struct Section {
  std::string name;  // as numbered for the metadata
  std::string kind;  // as written: "Ciao image list"
  std::vector<Entry> entries;

  // The first entry wins when a key is repeated, ignoring case. The pointer leads into `entries`,
  // so it holds only while the section is neither changed nor moved; LoadNanoscope keeps its
  // sections const for that reason.
  const std::string* Find(std::string_view key) const {
    for (const Entry& e : entries)
      if (LowerCaseEquals(e.key, key)) return &e.value;
    return nullptr;
  }
  static bool LowerCaseEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // std::tolower is undefined for negative values, so bytes above 127 must pass through unsigned
    // char first.
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) !=
          std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  }
};

// "\@2:Z scale: V ..." is key "Z scale"; "\Samps/line: 512" "Samps/line".
std::optional<Entry> ParseEntry(std::string_view line) {
  if (line.empty() || line.front() != '\\') return std::nullopt;
  line.remove_prefix(1);
  if (!line.empty() && line.front() == '@') {
    line.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    // The group goes only when digits and a colon follow the "@": "@2:Z scale" loses "2:", while
    // "@Sens. Zsens" has no digits and keeps its whole name after the "@".
    if (digits > 0 && digits < line.size() && line[digits] == ':') line.remove_prefix(digits + 1);
  }
  const std::size_t colon = line.find(':');
  // A line without a colon is kept as a key with an empty value, so it still reaches the metadata.
  if (colon == std::string_view::npos) return Entry{std::string(TrimSpace(line)), ""};
  return Entry{std::string(TrimSpace(line.substr(0, colon))),
               std::string(TrimSpace(line.substr(colon + 1)))};
}

std::vector<Section> ReadHeader(InputFile& file) {
  const std::string& name = file.Name();
  // The header's length is not known yet, so this may take in image bytes too; the Ctrl-Z cut and
  // the end line below keep them from being parsed.
  std::string text(static_cast<std::size_t>(std::min(file.Size(), kMaxHeaderBytes)), '\0');
  file.ReadExact(text.data(), text.size());
  if (text.rfind("Data_File_Type", 0) == 0)
    ThrowNotOfTheKind(name, "a Nanoscope file of version 2, whose header is not read");
  if (text.rfind("\\*File list", 0) != 0)
    ThrowNotOfTheKind(name, "not a Nanoscope file (it does not start with \\*File list)");
  std::vector<Section> sections;
  std::map<std::string, int> seen;
  std::string_view rest(text);
  // The header ends at its end line or at a Ctrl-Z.
  rest = rest.substr(0, rest.find('\x1A'));
  while (!rest.empty()) {
    const std::size_t stop = rest.find_first_of("\r\n");
    std::string_view line = rest.substr(0, stop);
    // One line-end character is removed at a time. A "\r\n" pair therefore yields an extra empty
    // line, which ParseEntry turns down.
    rest.remove_prefix(stop == std::string_view::npos ? rest.size() : stop + 1);
    line = TrimSpace(line);
    if (line.rfind("\\*", 0) == 0) {
      const std::string kind(TrimSpace(line.substr(2)));
      if (kind == "File list end") break;
      const int count = ++seen[kind];
      // The first section of a kind keeps its plain name and the next becomes "Ciao image list 2".
      // The unnumbered kind is stored beside it because IsImageList tests the ending, which a
      // number would hide.
      sections.push_back({count == 1 ? kind : kind + " " + std::to_string(count), kind, {}});
    } else if (auto entry = ParseEntry(line)) {
      if (sections.empty()) continue;
      sections.back().entries.push_back(std::move(*entry));
    }
  }
  return sections;
}

std::optional<std::int64_t> Integer(const Section& section, std::string_view key) {
  const std::string* value = section.Find(key);
  if (!value) return std::nullopt;
  const auto number = ParseFloat(*value);
  // NaN fails the comparison with its floor, and infinity fails the limit. The limit lies just
  // below 2^53, up to which a double holds every whole number exactly, so the cast below neither
  // overflows nor rounds.
  if (!number || *number != std::floor(*number) || std::fabs(*number) > 9e15) return std::nullopt;
  return static_cast<std::int64_t>(*number);
}

// "10 10 ~m", "400 300 nm", "5 um": the extents in metres, or nullopt.
std::optional<std::pair<double, double>> ScanSize(const std::string& text, std::int32_t columns,
                                                  std::int32_t rows) {
  const auto fields = SplitFields(text);
  std::vector<double> numbers;
  std::string unit;
  for (std::string_view f : fields) {
    // Numbers count only before the first word that is not one; from there on each field replaces
    // the unit, so the last one stands.
    if (const auto n = ParseFloat(f); n && unit.empty())
      numbers.push_back(*n);
    else
      unit = std::string(f);
  }
  if (numbers.empty()) return std::nullopt;
  if (unit == "~m") unit = "um";
  const ScaledUnit scaled = SplitUnit(unit);
  if (scaled.base != "m") return std::nullopt;
  const double x = scaled.Apply(numbers[0]);
  // A single number is the width, and the height follows from square pixels: 10 um over 512
  // columns and 256 rows gives 5 um. The caller has already made sure that `columns` is not zero.
  const double y = numbers.size() > 1 ? scaled.Apply(numbers[1]) : x * rows / columns;
  // Written as !(x > 0) so that NaN is refused along with zero and negative sizes.
  if (!(x > 0) || !(y > 0) || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return std::pair{x, y};
}

// The "V [SOFT] (HARD V/LSB) VALUE UNIT" of a value parameter.
struct ValueParameter {
  std::string soft;  // empty without one
  double value = 0;  // the hard value
  std::string unit;  // its unit
};

std::optional<ValueParameter> ParseValue(std::string_view text) {
  text = TrimSpace(text);
  ValueParameter p;
  if (text.rfind("V ", 0) == 0 || text == "V") text = TrimSpace(text.substr(1));
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    p.soft = std::string(TrimSpace(text.substr(1, close - 1)));
    text = TrimSpace(text.substr(close + 1));
  }
  if (!text.empty() && text.front() == '(') {
    const std::size_t close = text.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    text = TrimSpace(text.substr(close + 1));
  }
  const auto fields = SplitFields(text);
  if (fields.empty()) return std::nullopt;
  const auto value = ParseFloat(fields[0]);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  p.value = *value;
  if (fields.size() > 1) p.unit = std::string(fields[1]);
  return p;
}

// The "\@Sens. SOFT: V 12.5 nm/V" line of any section: the sensitivity and
// the unit it gives (in base units: 1.25e-8, "m").
std::optional<std::pair<double, std::string>> Sensitivity(const std::vector<Section>& sections,
                                                          const std::string& soft) {
  for (const Section& section : sections) {
    const std::string* line = section.Find("Sens. " + soft);
    // The soft name may already include the prefix: for "Sens. Zscan" the first lookup asks for
    // "Sens. Sens. Zscan" and fails, and this one finds the line.
    if (!line) line = section.Find(soft);
    if (!line) continue;
    const auto value = ParseValue(*line);
    // The first section holding the line decides. If its value or unit is unusable, the search
    // ends here instead of going on to later sections.
    if (!value) return std::nullopt;
    std::string unit = value->unit;
    const std::size_t slash = unit.find('/');
    if (slash == std::string::npos || unit.substr(slash + 1) != "V") return std::nullopt;
    unit = unit.substr(0, slash);
    if (unit == "~m") unit = "um";
    const ScaledUnit scaled = SplitUnit(unit);
    return std::pair{scaled.Apply(value->value), scaled.base};
  }
  return std::nullopt;
}

bool IsImageList(const Section& section) {
  const std::string& kind = section.kind;
  // The ending " image list" has 11 characters; the size must exceed that, so some word has to
  // stand before it. The comparison is case-sensitive, unlike that of keys.
  return kind.size() > 11 && kind.compare(kind.size() - 11, 11, " image list") == 0;
}

std::string Title(const Section& section) {
  const std::string* data = section.Find("Image Data");
  if (!data) return "Image";
  const std::size_t open = data->find('"');
  const std::size_t close = data->rfind('"');
  // Needs at least one character between the quotes, so an empty pair falls through to the name in
  // brackets, and without that to the whole value.
  if (open != std::string::npos && close > open + 1)
    return data->substr(open + 1, close - open - 1);
  const std::size_t bracket = data->find('[');
  const std::size_t end = data->find(']');
  if (bracket != std::string::npos && end > bracket + 1)
    return data->substr(bracket + 1, end - bracket - 1);
  return std::string(TrimSpace(*data));
}

}  // namespace

ChannelFile LoadNanoscope(const std::string& fileName, ChannelChoice choice) {
  InputFile file = OpenChannelFile(fileName);
  const std::vector<Section> sections = ReadHeader(file);

  ChannelFile result;
  for (const Section& section : sections)
    for (const Entry& e : section.entries)
      result.metadata.push_back({section.name + "/" + e.key, e.value});

  // The scan size of the first section that gives one, for image lists
  // without their own.
  const std::string* commonSize = nullptr;
  // Image lists are left out, so one image's own size is not lent to another. The pointer refers
  // into `sections`, which outlives the loop below.
  for (const Section& section : sections)
    if (!commonSize && !IsImageList(section)) commonSize = section.Find("Scan Size");

  for (const Section& section : sections) {
    if (!IsImageList(section)) continue;
    const std::string& where = section.name;
    auto need = [&](std::string_view key) {
      const auto value = Integer(section, key);
      if (!value)
        ThrowFileError(fileName, "the " + where + " gives no whole number \\" + std::string(key));
      return *value;
    };
    const std::int64_t offset = need("Data offset");
    const std::int64_t columns = need("Samps/line");
    const std::int64_t rows = need("Number of lines");
    const std::int64_t bytes = Integer(section, "Bytes/pixel").value_or(2);
    if (bytes != 2 && bytes != 4)
      ThrowFileError(fileName, "the " + where + " has " + std::to_string(bytes) +
                                   " bytes per pixel, not 2 or 4");
    // Must come before the length is computed: with both sides at most 2^20 and 4 bytes per pixel
    // the product stays within 2^42, and the later casts to 32 bits lose nothing.
    if (columns < 1 || rows < 1 || columns > (1 << 20) || rows > (1 << 20))
      ThrowFileError(fileName, "the " + where + "'s image size " + std::to_string(columns) + " x " +
                                   std::to_string(rows) + " is out of range");
    const std::uint64_t length =
        std::uint64_t(columns) * std::uint64_t(rows) * std::uint64_t(bytes);
    // The order matters: the sign is tested before the cast to unsigned, and the offset against
    // the file size before the subtraction, which could otherwise wrap around. Adding offset and
    // length is avoided altogether.
    if (offset < 0 || static_cast<std::uint64_t>(offset) > file.Size() ||
        length > file.Size() - static_cast<std::uint64_t>(offset))
      ThrowFileError(fileName, "the file ends before the " + std::to_string(columns) + " x " +
                                   std::to_string(rows) + " samples of its " + where);

    ImageChannel channel;
    channel.title = Title(section);
    const std::string* size = section.Find("Scan Size");
    if (!size) size = commonSize;
    const auto extents =
        size ? ScanSize(*size, static_cast<std::int32_t>(columns), static_cast<std::int32_t>(rows))
             : std::nullopt;
    if (!extents)
      ThrowFileError(fileName, "the " + where + " gives no scan size in a length unit" +
                                   (size ? " (" + QuotedFileText(*size) + ")" : std::string()));
    channel.xReal = extents->first;
    channel.yReal = extents->second;

    // Volts per step, then the sensitivity's units per volt.
    const double steps = bytes == 2 ? 65536.0 : 4294967296.0;
    // Without a Z scale line the whole sample range stands for one volt.
    double scale = 1.0 / steps;
    channel.unit = "V";
    if (const std::string* z = section.Find("Z scale")) {
      const auto parameter = ParseValue(*z);
      if (!parameter)
        ThrowFileError(fileName,
                       "the " + where + "'s Z scale " + QuotedFileText(*z) + " is not a value");
      // For 2-byte samples, 202.2 V gives 202.2 / 65536 = 0.003085 V per step; a sensitivity of
      // 12.5 nm/V then makes it about 3.86e-11 m.
      scale = parameter->value / steps;
      if (!parameter->soft.empty()) {
        if (const auto sens = Sensitivity(sections, parameter->soft)) {
          scale *= sens->first;
          channel.unit = sens->second;
        }
      } else if (!parameter->unit.empty()) {
        const ScaledUnit unit = SplitUnit(parameter->unit == "~m" ? "um" : parameter->unit);
        // With no soft scale the value is already in its own unit, so the scale is computed
        // afresh: 440 nm over 65536 steps is about 6.71e-12 m per step.
        scale = unit.Apply(parameter->value) / steps;
        channel.unit = unit.base;
      }
    }
    // The samples are allocated only after the file is known to hold them, so a damaged size fails
    // with an error before it can claim memory.
    channel.samples.Resize(static_cast<std::int32_t>(columns), static_cast<std::int32_t>(rows));
    FiniteRange range;
    if (bytes == 2)
      range = ReadGrid<std::int16_t>(file, static_cast<std::uint64_t>(offset), ByteOrder::Little,
                                     {}, scale, 0, channel.samples);
    else
      range = ReadGrid<std::int32_t>(file, static_cast<std::uint64_t>(offset), ByteOrder::Little,
                                     {}, scale, 0, channel.samples);
    FinishChannel(channel, range);
    result.channels.push_back(std::move(channel));
    // Later image lists are then not looked at, so an error in one of them does not stop the first
    // image from loading.
    if (choice == ChannelChoice::First) break;
  }
  if (result.channels.empty()) ThrowFileError(fileName, "the header lists no image");
  return result;
}

namespace {
// Besides ".spm", the numbered endings of a capture series (x.000, x.001,
// ...), told by the header's start; their outputs keep the ending, so that
// a series gives x.000.stp, x.001.stp.
constexpr std::string_view kNanoscopeExtensions[] = {".spm"};
}  // namespace

// `read` delivers the first image and `channels` all of them, both through LoadNanoscope.
// `numberedStart` repeats the opening text that ReadHeader demands, so the two have to change
// together.
const FormatDeclaration kNanoscopeFormat{
    .name = "Bruker Nanoscope image",
    .extensions = kNanoscopeExtensions,
    .kind = DataKind::Double,
    .read = ReadFirstChannel<LoadNanoscope>,
    .samples = "the first image, in its unit",
    .unitOf = ChannelUnit,
    .viewer = ViewerScaling::Metres,
    .channels = LoadNanoscope,
    .keepExtension = true,
    .numberedStart = "\\*File list",
    .mime = {.type = "application/x-nanoscope-iii-spm",
             .comment = "Bruker Nanoscope image",
             .note = "The type Gwyddion gives these files too. \".spm\" is also the ending\n"
                     "of source RPM packages, which start with a magic number of their\n"
                     "own; our glob weighs more than theirs. The numbered files of a\n"
                     "capture series (x.000 to x.999) are known by their start alone.",
             .globWeight = 60,
             .magicPriority = 80},
    .dialog = {.position = 8, .label = "Bruker Bilder"},
    .manual =
        "Bruker (Veeco, Digital Instruments) Nanoscope file; its first image\n"
        "gives\n.IR NAME .spm.stp ,\n"
        "and a numbered file of a capture series (one that starts with\n"
        ".BR \\e*File\\ list )\n.IR NAME .001.stp .",
    .generator = "nanoscope",
    .example = "bruker.spm",
};

}  // namespace rastelo
