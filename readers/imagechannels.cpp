/*
 * Steps shared by the readers of image channels: parsing numbers, units and header fields,
 * completing a channel's record, and raising file errors. A text such as "2.5 nm" goes through
 * PhysicalValue, which reads the number and lets SplitUnit and ScaledUnit::Apply bring it to the
 * base unit. FinishChannel compares the unit with plain "m" and must run after the samples, sizes
 * and unit are set.
 */
#include "readers/imagechannels.h"

#include "readers/channelformat.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "heightmap/errors.h"
#include "heightmap/finiterange.h"

namespace rastelo {

std::string NumberText(double value) {
  // to_chars writes the shortest text that reads back as the same double, at most 24 characters,
  // so the buffer suffices and no error is checked. 1e-9 becomes "1E-09".
  char text[40];
  std::string result(text, std::to_chars(text, text + sizeof text, value).ptr);
  for (char& c : result)
    if (c == 'e') c = 'E';
  return result;
}

void FinishChannel(ImageChannel& channel) {
  FinishChannel(channel, FindFiniteRange(channel.samples));
}

void FinishChannel(ImageChannel& channel, const FiniteRange& range) {
  TSTPDouble& samples = channel.samples;
  const bool any = range.any;
  // Without a finite sample both ends are 0, and the Z range reads "0".
  samples.Min = any ? range.min : 0;
  samples.Max = any ? range.max : 0;
  samples.XWert = NumberText(channel.xReal);
  samples.YWert = NumberText(channel.yReal);
  samples.ZWert = NumberText(samples.Max - samples.Min);
  // Heights are metres as they stand; other units have no metre scale.
  samples.ZStep = channel.unit == "m" ? 1 : 0;
}

std::string_view TrimSpace(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Without a separator (0), a run of blanks counts as one: "a  b" gives "a" and "b". With one,
// empty fields in between are kept, so "a,,b" gives three, but a separator at the end adds none.
// The fields are views into `text` and must not outlive it.
std::vector<std::string_view> SplitFields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  auto isSeparator = [&](char c) {
    return separator ? c == separator : (c == ' ' || c == '\t' || c == '\r' || c == '\n');
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (!separator)
      while (i < text.size() && isSeparator(text[i])) ++i;
    if (i >= text.size()) break;
    std::size_t end = i;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    fields.push_back(text.substr(i, end - i));
    i = end + 1;
    if (separator && end == text.size()) break;
  }
  return fields;
}

namespace {

struct Prefix {
  std::string_view text;
  int exponent;
};
// Longest first where one prefix starts another.
constexpr Prefix kPrefixes[] = {
    {"\xC2\xB5", -6}, {"\xCE\xBC", -6}, {"\xB5", -6}, {"u", -6},  {"da", 1}, {"y", -24},
    {"z", -21},       {"a", -18},       {"f", -15},   {"p", -12}, {"n", -9}, {"m", -3},
    {"c", -2},        {"d", -1},        {"k", 3},     {"M", 6},   {"G", 9},  {"T", 12},
};
constexpr std::string_view kBaseUnits[] = {"m", "A", "V", "s", "Hz", "N", "W", "F", "S", "Ohm"};

bool IsBaseUnit(std::string_view unit) {
  for (std::string_view base : kBaseUnits)
    if (unit == base) return true;
  return false;
}

}  // namespace

ScaledUnit SplitUnit(std::string_view unit) {
  unit = TrimSpace(unit);
  if (unit == "\xC3\x85" || unit == "\xC5" || unit == "\xE2\x84\xAB") return {-10, "m"};
  // Whole units go first, so "m" is the base unit and not a prefix. A prefix counts only before a
  // known base unit: "nm" gives {-9, "m"}, while "min" stays {0, "min"} because "in" is not in the
  // list.
  if (IsBaseUnit(unit)) return {0, std::string(unit)};
  for (const Prefix& prefix : kPrefixes)
    if (unit.size() > prefix.text.size() && unit.substr(0, prefix.text.size()) == prefix.text &&
        IsBaseUnit(unit.substr(prefix.text.size())))
      return {prefix.exponent, std::string(unit.substr(prefix.text.size()))};
  return {0, std::string(unit)};
}

double ScaledUnit::Apply(double value) const {
  // Powers of ten up to 1e22 are exact doubles, so one division or
  // multiplication rounds once.
  const double power = std::pow(10.0, std::abs(exponent));
  // 2.5 nm is computed as 2.5 / 1e9; multiplying by 1e-9, which is no exact double, would round
  // twice.
  return exponent < 0 ? value / power : value * power;
}

std::optional<std::pair<double, std::string>> PhysicalValue(std::string_view text) {
  text = TrimSpace(text);
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars accepts no leading "+", so it is skipped here.
  if (begin < end && *begin == '+') ++begin;
  double value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
  // from_chars also reads "inf" and "nan"; these are turned down too.
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
  const ScaledUnit unit = SplitUnit(std::string_view(stop, static_cast<std::size_t>(end - stop)));
  return std::pair{unit.Apply(value), unit.base};
}

std::string ChannelUnit(std::span<const HeaderValue> fields) {
  // A field of the right name that holds no string is passed over and the search goes on.
  for (const HeaderValue& field : fields)
    if (field.name == kChannelUnitField)
      if (const auto* unit = std::get_if<std::string>(&field.value)) return *unit;
  return "";
}

InputFile OpenChannelFile(const std::string& fileName) {
  return InputFile(fileName);
}

void ThrowNotOfTheKind(const std::string& fileName, std::string_view problem) {
  throw CannotRead(FileProblem(fileName, problem));
}

TSTPDouble TakeFirstChannel(const std::string& fileName, ChannelFile&& file) {
  // This check must precede front(), which is undefined on an empty vector. The samples are then
  // moved out of `file`, not copied.
  if (file.channels.empty()) ThrowFileError(fileName, "the file holds no image");
  return std::move(file.channels.front().samples);
}

}  // namespace rastelo
