#pragma once

#include <cstdint>
#include <string>

namespace rastelo {

// A length in metres as a short text with two decimals and a unit:
// "12.35 \xB5m", "2.50 nm" or "500.00 pm". The micro sign is the Latin-1
// byte 0xB5 and the decimal point is always ".", whatever the locale.
std::string FindEinheit(float X);

// The Z amplitude of raw values and counts: the span of the samples in
// arbitrary units, "38700 a.u.".
std::string RawRangeText(std::int64_t span);

// FindEinheit for a length that single precision may not hold: a finite
// length beyond it is written "1.00e+291 m" instead of "+Inf \xB5m", so
// that no caption or header says Inf for a finite value.
std::string LengthCaption(double metres);

// A double printed in fixed-point notation with the given number of decimals,
// always with "." as decimal point.
std::string FormatFixed(double value, int decimals);

}  // namespace rastelo
