#pragma once
// "Save as TXT": the samples as a plain text table, last row first, every
// sample followed by ", ", every line ended by CR LF.

#include <cstdint>
#include <string>

#include "heightmap/record.h"

namespace rastelo {

// Integer samples as decimal integers.
void SaveTextTable(const std::string& FileName, const TSTPWord& Data);
void SaveTextTable(const std::string& FileName, const TSTPLong& Data);
// A SCAN record, written exactly as TakeOver(Data) (its unsigned samples as
// their signed bits, 40000 as -25536), without a copy of the samples.
void SaveTextTable(const std::string& FileName, const TSCA& Data);
// Floating-point samples in 22-character scientific notation.
void SaveTextTable(const std::string& FileName, const TSTPDouble& Data);
// The same tables for samples that live elsewhere (a numpy array), laid out
// as in a record.
void SaveTextTable(const std::string& FileName, const THeightMapView<std::int16_t>& Data);
void SaveTextTable(const std::string& FileName, const THeightMapView<std::int32_t>& Data);
void SaveTextTable(const std::string& FileName, const THeightMapView<std::uint16_t>& Data);
void SaveTextTable(const std::string& FileName, const THeightMapView<double>& Data);
// An empty text file, for entries without samples to write. It never
// replaces a file: if one of that name exists, an error says so.
void SaveEmptyTextFile(const std::string& FileName);

// Writes `value` as the 22 characters " 1.50000000000000E-009" (a "-" in
// place of the blank when negative), or "Nan", "+Inf", "-Inf"; returns the
// end of the text.
char* FormatScientific(double value, char* out);

}  // namespace rastelo
