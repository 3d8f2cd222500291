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

// A Z amplitude of exactly this text marks samples in metres (our files
// before the WSxM convention below; still read so).
inline constexpr std::string_view kMetreMark = "1 m";

// Files follow WSxM's convention, which Gwyddion reads: one length unit on
// X, Y and Z (Gwyddion takes the power of ten of X and Y from the Z
// amplitude, and reads the Latin-1 micro sign as no prefix), double samples
// in that unit and a Z amplitude equal to their range. Double samples are
// written in metres, so that they are the record's own doubles, bit for bit;
// the lengths of integer images in nm. A reader takes double samples in the
// unit of a Z amplitude that is a length.
inline constexpr int kDoublePower = 0;
inline constexpr double kDoubleFactor = 1;
inline constexpr int kIntegerPower = -9;

// The unit text of a power of ten of metres the writer uses.
constexpr std::string_view LengthUnitOfPower(int power) {
  return power == kIntegerPower ? "nm" : "m";
}

}  // namespace rastelo::stp
