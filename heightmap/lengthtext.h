#pragma once
// Lengths as the instruments' texts state them ("1.88 \xB5m", " 160.000000
// nm", "2 um"), read as the double nearest to what the text says, and
// written back with the digits that read as the same double.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rastelo {

// The power of ten of a length unit: "m" 0, "mm" -3, the micro sign (Latin-1
// 0xB5 or UTF-8) and "um" -6, "nm" -9, "pm" -12, the angstrom (Latin-1 0xC5
// or UTF-8) -10. Blanks around the unit are ignored. Nullopt for any other
// text, a unit of no length included ("a.u.", "V").
std::optional<int> LengthUnitPower(std::string_view unit);

// A number and the text after it: " 1.88 \xB5m" gives "1.88" and "\xB5m".
// The number is a decimal with optional sign, point and exponent; nullopt
// when the text does not start (after blanks) with one.
struct NumberAndUnit {
  std::string_view number;
  std::string_view unit;  // trimmed of blanks
};
std::optional<NumberAndUnit> SplitNumberAndUnit(std::string_view text);

// The decimal `number` times 10^power, rounded once: "1.88" and -6 give the
// double nearest 1.88e-6 (1.88 / 1e6 is not it for about a quarter of
// two-decimal texts). Nullopt when `number` is no decimal number.
std::optional<double> ScaledDecimal(std::string_view number, int power);

// A length text in metres, correctly rounded; a bare number counts as
// metres when `bareIsMetres`. Nullopt for a text that is no length.
std::optional<double> LengthInMetres(std::string_view text, bool bareIsMetres);

// The shortest decimal text that reads back as `value` ("17.32", "1e-07").
std::string ShortestText(double value);

// The shortest text of the number `metres` / 10^power, shifted in decimal
// so that no rounding of a product intervenes: 3.2e-07 and -9 give "320".
std::string ShortestTextIn(double metres, int power);

// The exact decimal product of `count` and the shortest text of `metres`,
// in 10^power metres: 18366 steps of 3.7244e-12 m and -9 give "68.4023304"
// (the double product is 68.40233039999999).
std::string ShortestProductIn(std::int64_t count, double metres, int power);

}  // namespace rastelo
