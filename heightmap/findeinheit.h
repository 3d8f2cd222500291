#pragma once

#include <string>

namespace rastelo {

// A length in metres as a short text with two decimals and a unit:
// "12.35 \xB5m", "2.50 nm" or "500.00 pm". The micro sign is the Latin-1
// byte 0xB5 and the decimal point is always ".", whatever the locale.
std::string FindEinheit(float X);

// A double printed in fixed-point notation with the given number of decimals,
// always with "." as decimal point.
std::string FormatFixed(double value, int decimals);

}  // namespace rastelo
