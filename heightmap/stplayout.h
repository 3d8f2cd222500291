#pragma once
// The text header of a WSxM STP file, shared by the writer (savestp) and the
// reader (loadstp): the keys, the section lines and the texts of the data
// types. The writer emits the header in this order; the reader looks keys up
// anywhere in a line, so other programs' headers with more keys or another
// order are read too.

#include <cstddef>
#include <string_view>

namespace rastelo::stp {

// Header lines end in CR LF and are at most this long, line end included.
inline constexpr std::size_t kMaxLineLength = 100;
inline constexpr std::string_view kLineEnd = "\r\n";

// Lines without a value.
inline constexpr std::string_view kCopyright = "WSxM file copyright Nanotec Electronica";
inline constexpr std::string_view kImageFile = "SxM Image file";
inline constexpr std::string_view kControlSection = "[Control]";
inline constexpr std::string_view kGeneralSection = "[General Info]";
inline constexpr std::string_view kMiscellaneousSection = "[Miscellaneous]";
inline constexpr std::string_view kHeaderEnd = "[Header end]";

// Keys; a line reads "KEY: VALUE", indented by four blanks within a section.
inline constexpr std::string_view kHeaderSize = "Image header size";
inline constexpr std::string_view kSignalGain = "Signal Gain";
inline constexpr std::string_view kXAmplitude = "X Amplitude";
inline constexpr std::string_view kYAmplitude = "Y Amplitude";
inline constexpr std::string_view kZGain = "Z Gain";
inline constexpr std::string_view kHeadType = "Head Type";
inline constexpr std::string_view kDataType = "Image Data Type";
inline constexpr std::string_view kColumns = "Number of columns";
inline constexpr std::string_view kRows = "Number of rows";
inline constexpr std::string_view kZAmplitude = "Z Amplitude";
inline constexpr std::string_view kCenterMap = "Center map";
inline constexpr std::string_view kMaximum = "Maximum";
inline constexpr std::string_view kMinimum = "Minimum";
// Of a levelled image only, after kMinimum: the levelling steps, as
// rastelo-convert --level-outputs writes them ("rows,plane,zero").
inline constexpr std::string_view kLevelling = "Levelling";
inline constexpr std::string_view kKeyIndent = "    ";

// Values of kDataType. A reader takes "integer" over "float" over "double",
// in any letter case, wherever they stand in the value.
inline constexpr std::string_view kInteger = "integer";
inline constexpr std::string_view kFloat = "float";
inline constexpr std::string_view kDouble = "double";

// Values of kHeadType.
inline constexpr std::string_view kHeadAfm = "AFM";
inline constexpr std::string_view kHeadStm = "STM";

// A Z amplitude of exactly this text marks samples in metres.
inline constexpr std::string_view kMetreMark = "1 m";

}  // namespace rastelo::stp
