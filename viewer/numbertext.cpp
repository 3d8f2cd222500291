/*
 * Formats with a decimal point and swaps in the user's separator last; parsing swaps it back
 * first.
 */
#include "viewer/numbertext.h"

#include <algorithm>
#include <cstdio>

#include "heightmap/findeinheit.h"
#include "heightmap/numbers.h"

namespace rastelo {

namespace {
std::string WithSeparator(std::string text, char decimalSeparator) {
  std::replace(text.begin(), text.end(), '.', decimalSeparator);
  return text;
}
}  // namespace

std::string FormatOneDecimal(double value, char decimalSeparator) {
  return WithSeparator(FormatFixed(value, 1), decimalSeparator);
}

std::string FormatGeneral(double value, char decimalSeparator) {
  char text[32];
  // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 shows as 0.3.
  std::snprintf(text, sizeof text, "%.15g", value);
  return WithSeparator(text, decimalSeparator);
}

std::optional<double> ParseUserNumber(std::string_view text, char decimalSeparator) {
  std::string plain(text);
  if (decimalSeparator != '.') {
    // Checked before the swap, after which a typed point would look like a converted comma and
    // 24.5 would pass.
    if (plain.find('.') != std::string::npos) return std::nullopt;
    std::replace(plain.begin(), plain.end(), decimalSeparator, '.');
  }
  return ParseFloat(plain);
}

}  // namespace rastelo
