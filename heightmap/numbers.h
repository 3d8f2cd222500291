#pragma once
// Number texts of the instrument files, parsed the way the instruments'
// own software parses them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rastelo {

// A decimal integer with optional leading blanks and tabs and an optional
// sign, and nothing after the digits. Nullopt when the text is anything else
// or does not fit 32 bits.
std::optional<std::int32_t> ParseInteger(std::string_view text);

// ParseInteger, throwing the "... is an invalid integer" error on failure.
std::int32_t StrToInt(std::string_view text);

// A decimal number with "." as decimal point, optional sign and exponent;
// blanks and control characters around it are ignored.
std::optional<double> ParseFloat(std::string_view text);

// ParseFloat, throwing the "... is an invalid float" error on failure.
double StrToFloat(std::string_view text);

// Replaces every run of blanks by one blank.
std::string CollapseBlanks(std::string_view text);

}  // namespace rastelo
