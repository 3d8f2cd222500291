#pragma once
// "Save as TXT": the samples as a plain text table, last row first, every
// sample followed by ", ", every line ended by CR LF.

#include <string>

#include "heightmap/record.h"

namespace rastelo {

// Integer samples as decimal integers.
void SaveTextTable(const std::string& FileName, const TSTPWord& Data);
void SaveTextTable(const std::string& FileName, const TSTPLong& Data);
// Floating-point samples in 22-character scientific notation.
void SaveTextTable(const std::string& FileName, const TSTPDouble& Data);
// An empty text file, for entries without samples to write.
void SaveEmptyTextFile(const std::string& FileName);

// Writes `value` as the 22 characters " 1.50000000000000E-009" (a "-" in
// place of the blank when negative), or "Nan", "+Inf", "-Inf"; returns the
// end of the text.
char* FormatScientific(double value, char* out);

}  // namespace rastelo
