#pragma once
// SCAN images: a ".sca" parameter file and a ".dat" file of little-endian
// unsigned 16-bit samples.

#include <cstdint>
#include <string>
#include <string_view>

#include "heightmap/headervalues.h"
#include "heightmap/record.h"
#include "readers/format.h"
#include "readers/reader.h"

namespace rastelo {

// The file pair of a SCAN image: one parameter file serves the data files of
// a measurement that differ in their last letter, so the image ".../scan01b"
// is ".../scan01b.dat" with ".../scan01.sca".
inline constexpr std::string_view kScanParameterExtension = ".sca";
inline constexpr std::string_view kScanDataExtension = ".dat";
// The parameter file of the image `stem` (its path without extension).
std::string ScanParameterFile(std::string_view stem);

// The parameter file gives its values by line, without names; these are the
// names under which the reader reports the ones it uses.
inline constexpr std::string_view kScanVersion = "version";       // line 1, after a TAB
inline constexpr std::string_view kScanColumns = "columns";       // line 5
inline constexpr std::string_view kScanRows = "rows";             // line 5
inline constexpr std::string_view kScanXRange = "X range in nm";  // line 6
inline constexpr std::string_view kScanYRange = "Y range in nm";  // line 6
// From version 2.0 on, and line 7 where the file has it.
inline constexpr std::string_view kScanDepth = "third size number";  // line 5
inline constexpr std::string_view kScanZRange = "Z range in nm";     // line 6: spans 65535 steps
inline constexpr std::string_view kScanXMin = "smallest X in nm";    // line 7
inline constexpr std::string_view kScanYMin = "smallest Y in nm";    // line 7
inline constexpr std::string_view kScanZValue = "Z value in nm";     // line 7

// FileName is the image path without extension; the data file is FileName
// + `dataExtension` (".dat", or as the file is spelt, e.g. ".DAT"). Returns
// false, leaving T untouched, when the parameter file cannot be opened
// (`whyNot`, if given, then names it and the reason); throws an error naming
// the file for any other problem. `fields`, if given, receives the parameter
// values used.
bool Load_SCA(const std::string& FileName, TSCA& T, std::string* whyNot = nullptr,
              HeaderValues* fields = nullptr, std::string_view dataExtension = kScanDataExtension);

// Load_SCA as a reader (readers/reader.h) of the data file's path: the pair
// is named by that path without its extension, and the data file is opened
// with its extension as it is spelt. A missing parameter file is CannotRead.
ReadResult ReadSCAN(const ReadRequest& request);

extern const FormatDeclaration kScanFormat;

// Parsers of the parameter lines: numbers separated by single blanks.
void StrToDInt(std::string_view PVStr, std::int32_t& Z1, std::int32_t& Z2);
void StrToTInt(std::string_view PVStr, std::int32_t& Z1, std::int32_t& Z2, std::int32_t& Z3);
// The format version after the first TAB; Versio is unchanged without one.
void GetVer(std::string_view PVStr, double& Versio);

}  // namespace rastelo
