#pragma once
// "Save as TXT": the samples as a plain text table, last row first, every
// sample followed by ", ", every line ended by CR LF.

#include <string>

#include "heightmap/record.h"

namespace rastelo {

// Writes `Data` as a table, replacing the file `FileName` only when the
// whole table has been written; errors are raised and name the file.
// Integer samples are written as decimal integers, those of a SCAN image
// (std::uint16_t) as the unsigned values they are; double samples in
// 22-character scientific notation (FormatScientific).
template <RecordSample T>
void SaveTextTable(const std::string& FileName, const THeightMapView<T>& Data);
// A record, whose sizes are checked against its samples first.
template <RecordSample T>
void SaveTextTable(const std::string& FileName, const THeightMap<T>& Data);

// An empty text file, for entries without samples to write. It never
// replaces a file: if one of that name exists, an error says so.
void SaveEmptyTextFile(const std::string& FileName);

// Writes `value` as the 22 characters " 1.50000000000000E-009" (a "-" in
// place of the blank when negative), or "Nan", "+Inf", "-Inf"; returns the
// end of the text.
char* FormatScientific(double value, char* out);

}  // namespace rastelo
