/*
 * Reads lengths written as text and writes lengths back as decimal text, keeping powers of ten in
 * integers so that a change of unit adds no rounding of its own. On the way in, a text is split
 * into number and unit, the unit is looked up as a power of ten, and that power is merged into the
 * number's exponent before the one conversion to double. On the way out, the shortest digits of a
 * double are taken and only the decimal point is moved. Unreadable input comes back as nullopt.
 */
#include "heightmap/lengthtext.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace rastelo {

namespace {

// Line ends are taken off the back only, so a text that starts with one keeps it.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// The match is exact and case-sensitive after trimming; an empty or unknown unit gives nullopt, so
// a caller must handle a bare number itself.
std::optional<int> LengthUnitPower(std::string_view unit) {
  struct Unit {
    std::string_view name;
    int power;
  };
  // The micro and angstrom signs stand here as Latin-1 bytes and as UTF-8, the latter in both code
  // points in use for each (U+00B5 and U+03BC, U+00C5 and U+212B).
  static constexpr Unit kUnits[] = {
      {"m", 0},   {"mm", -3},  {"\xB5m", -6}, {"\xC2\xB5m", -6}, {"\xCE\xBCm", -6},    {"um", -6},
      {"nm", -9}, {"pm", -12}, {"\xC5", -10}, {"\xC3\x85", -10}, {"\xE2\x84\xAB", -10}};
  unit = Trimmed(unit);
  for (const Unit& u : kUnits)
    if (unit == u.name) return u.power;
  return std::nullopt;
}

// Both parts of the result are views into the caller's text, which must outlive them. "1.5e-9 m"
// gives "1.5e-9" and "m"; the unit is empty for a bare number.
std::optional<NumberAndUnit> SplitNumberAndUnit(std::string_view text) {
  text = Trimmed(text);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  // Digits on either side of the point count, so "5." and ".5" pass while "." and "+" do not.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    // An "e" belongs to the number only if digits follow; otherwise i stays put and the "e" begins
    // the unit.
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      i = j;
    }
  }
  return NumberAndUnit{text.substr(0, i), Trimmed(text.substr(i))};
}

// "12.5e3" with power -9 becomes "12.5e-6". Multiplying a parsed 12500 by 1e-9 instead would round
// more than once.
std::optional<double> ScaledDecimal(std::string_view number, int power) {
  // The exponent of the text and the unit's power are added as integers and
  // the whole decimal read once.
  std::string text(number);
  long exponent = power;
  const std::size_t e = text.find_first_of("eE");
  if (e != std::string::npos) {
    const std::string_view digits = std::string_view(text).substr(e + 1);
    long own = 0;
    // from_chars takes a minus sign but no plus sign, so a leading plus is stepped over, here and
    // for the whole number below.
    const char* first = digits.data() + (digits.starts_with('+') ? 1 : 0);
    const auto [end, ec] = std::from_chars(first, digits.data() + digits.size(), own);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    exponent += own;
    text.resize(e);
  }
  text += 'e' + std::to_string(exponent);
  const char* first = text.data() + (text.starts_with('+') ? 1 : 0);
  double value = 0;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Beyond the doubles: infinite, or zero below the smallest.
    const bool negative = text.starts_with('-');
    value = exponent < 0 ? 0.0 : HUGE_VAL;
    return negative ? -value : value;
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::optional<double> LengthInMetres(std::string_view text, bool bareIsMetres) {
  const auto split = SplitNumberAndUnit(text);
  if (!split) return std::nullopt;
  std::optional<int> power;
  // A bare number counts as metres only if the caller allows it; otherwise it is refused like an
  // unknown unit.
  if (split->unit.empty())
    power = bareIsMetres ? std::optional<int>(0) : std::nullopt;
  else
    power = LengthUnitPower(split->unit);
  if (!power) return std::nullopt;
  return ScaledDecimal(split->number, *power);
}

// to_chars without a precision writes the fewest digits that read back as the same double.
std::string ShortestText(double value) {
  if (value == 0) value = 0;  // no "-0"
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// Writes metres in units of 10^power. 1.25e-8 with power -9 has the digits "125" and exponent -8 +
// 9 = 1, so the point goes after two digits: "12.5".
std::string ShortestTextIn(double metres, int power) {
  if (!std::isfinite(metres)) return ShortestText(metres);
  if (metres == 0) return "0";
  // The digits and the exponent of the shortest text, the exponent shifted.
  char buffer[64];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, metres, std::chars_format::scientific).ptr;
  std::string_view text(buffer, end - buffer);
  const std::size_t e = text.find('e');
  int exponent = std::atoi(std::string(text.substr(e + 1)).c_str()) - power;
  std::string mantissa(text.substr(0, e));
  const bool negative = mantissa.starts_with('-');
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // digits d0 d1 ... with the point after d0, times 10^exponent.
  std::string out;
  const int point = 1 + exponent;  // digits before the point
  // Outside this range plain notation would be mostly zeros, so the exponent is written out.
  if (exponent < -6 || exponent > 20) {
    out = digits.substr(0, 1);
    // Appended piece by piece: "x" + std::string inlines an insert that
    // GCC 12 warns of falsely (-Wrestrict).
    if (digits.size() > 1) out.append(".").append(digits, 1);
    out.append("e").append(std::to_string(exponent));
  } else if (point <= 0) {
    // 5e-12 with power -9: exponent -3, point -2, hence two zeros after "0." and "0.005".
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
          digits.substr(static_cast<std::size_t>(point));
  }
  return negative ? "-" + out : out;
}

// Multiplies the decimal digits of metres by count exactly, where a product of doubles could show
// rounding: 3 times 0.1 gives "0.3", not "0.30000000000000004".
std::string ShortestProductIn(std::int64_t count, double metres, int power) {
  if (!std::isfinite(metres) || metres == 0 || count == 0)
    return ShortestTextIn(count * metres, power);
  // The shortest digits of `metres` as an integer mantissa and exponent.
  char buffer[64];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, metres, std::chars_format::scientific).ptr;
  const std::string_view text(buffer, end - buffer);
  const std::size_t e = text.find('e');
  // The shortest digits of a double number at most 17, so their product with any 64-bit count fits
  // in 128 bits.
  __int128 mantissa = 0;
  int digitsAfterPoint = 0;
  bool afterPoint = false;
  for (char c : text.substr(0, e)) {
    if (c == '.') {
      afterPoint = true;
    } else if (IsDigit(c)) {
      mantissa = mantissa * 10 + (c - '0');
      if (afterPoint) ++digitsAfterPoint;
    }
  }
  if (text.front() == '-') mantissa = -mantissa;
  // The mantissa was read as if it had no point, so each digit after the point lowers the exponent
  // by one.
  const int exponent =
      std::atoi(std::string(text.substr(e + 1)).c_str()) - digitsAfterPoint - power;
  __int128 product = mantissa * count;
  const bool negative = product < 0;
  if (negative) product = -product;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(product % 10)));
    product /= 10;
  } while (product > 0);
  // digits * 10^exponent as a plain decimal.
  std::string out;
  if (exponent >= 0) {
    out = digits + std::string(static_cast<std::size_t>(exponent), '0');
  } else {
    const std::size_t shift = static_cast<std::size_t>(-exponent);
    // Pads so that at least one digit stays before the point: for 3 times 0.1, "3" with shift 1
    // becomes "03", then "0.3".
    if (digits.size() <= shift) digits.insert(0, shift - digits.size() + 1, '0');
    out = digits.substr(0, digits.size() - shift) + "." + digits.substr(digits.size() - shift);
    while (out.back() == '0') out.pop_back();
    // 10 times 0.1 gives "1.0"; once its zero is gone the bare point must go too. The point also
    // stops the loop above from eating zeros of the whole part.
    if (out.back() == '.') out.pop_back();
  }
  return negative ? "-" + out : out;
}

}  // namespace rastelo
