#include "heightmap/findeinheit.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace rastelo {

std::string RawRangeText(std::int64_t span) {
  return std::to_string(span) + " a.u.";
}

std::string FormatFixed(double value, int decimals) {
  if (std::isnan(value)) return "Nan";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (value == 0) value = 0;  // no "-0.00"
  char buffer[400];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

std::string FindEinheit(float X) {
  // A float times 10^6, 10^9 or 10^12 is exact in double precision, so the
  // comparisons see the exact products; the printed value is that product
  // rounded once to single precision.
  const double micro = double{X} * 1e6;
  const double nano = double{X} * 1e9;
  if (micro > 1) return FormatFixed(static_cast<float>(micro), 2) + " \xB5m";
  if (nano > 1) return FormatFixed(static_cast<float>(nano), 2) + " nm";
  return FormatFixed(static_cast<float>(double{X} * 1e12), 2) + " pm";
}

}  // namespace rastelo

namespace rastelo {

std::string LengthCaption(double metres) {
  if (!std::isfinite(metres) || std::fabs(metres) <= std::numeric_limits<float>::max())
    return FindEinheit(static_cast<float>(metres));
  char text[32];
  std::snprintf(text, sizeof text, "%.2e m", metres);
  return text;
}

}  // namespace rastelo
