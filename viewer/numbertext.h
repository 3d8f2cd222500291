#pragma once
// Numbers as the user types and reads them in the viewer's rotation boxes:
// with the decimal separator of the user's number format.

#include <optional>
#include <string>
#include <string_view>

namespace rastelo {

// Fixed-point with one decimal: 306.0, 24.5 (or 306,0 with a decimal comma).
std::string FormatOneDecimal(double value, char decimalSeparator);

// The shortest general form: 306, 24.5.
std::string FormatGeneral(double value, char decimalSeparator);

// A decimal number written with `decimalSeparator`, optional sign and
// exponent, blanks around it allowed. Nullopt for anything else, including
// a "." where the user writes ",".
std::optional<double> ParseUserNumber(std::string_view text, char decimalSeparator);

}  // namespace rastelo
