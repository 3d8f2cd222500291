/*
 * Turns number texts into integers and doubles. The parsers report bad text as nullopt, and the
 * StrTo functions wrap them and throw instead, so callers choose how a failure surfaces.
 */
#include "heightmap/numbers.h"

#include <charconv>
#include <cmath>

#include "heightmap/errors.h"

namespace rastelo {

namespace {
bool IsBlankOrControl(char c) {
  // Without the cast, Latin-1 bytes above 127 would count as blanks where char is signed.
  return static_cast<unsigned char>(c) <= ' ';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size() || !IsDigit(text[i])) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    // A trailing blank fails too, unlike in ParseFloat: " 12" gives 12, "12 " nullopt.
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text.
    // 2147483648 itself passes here because it is valid after a minus; without one the range check
    // below refuses it.
    if (value > std::int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::int32_t StrToInt(std::string_view text) {
  if (auto value = ParseInteger(text)) return *value;
  ThrowInvalidInteger(text);
}

std::optional<double> ParseFloat(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  // The sign is taken off here because from_chars accepts no leading "+".
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Only digit forms: no "inf", "nan" or hexadecimal, and no second sign.
  if (text.empty() || !(IsDigit(text.front()) || text.front() == '.')) return std::nullopt;
  for (char c : text)
    if (!(IsDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return std::nullopt;
  double value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // from_chars stops at the first character that does not fit, so "1.5.2" or "1e" would otherwise
  // pass as 1.5 or 1.
  if (end != text.data() + text.size()) return std::nullopt;
  // Out of range still has a meaning: overflow is infinite, underflow zero.
  if (ec == std::errc::result_out_of_range) {
    auto exponent = text.find_first_of("eE");
    bool tiny = exponent != std::string_view::npos && text.substr(exponent + 1).starts_with('-');
    value = tiny ? 0.0 : HUGE_VAL;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

double StrToFloat(std::string_view text) {
  if (auto value = ParseFloat(text)) return *value;
  ThrowInvalidFloat(text);
}

std::string CollapseBlanks(std::string_view text) {
  // Only spaces collapse, tabs stay; a run at either end leaves one space.
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

}  // namespace rastelo
