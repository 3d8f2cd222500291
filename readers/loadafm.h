#pragma once
// AFM text images (".plt"): a seven-line header and one sample per line.

#include <string>

#include "heightmap/record.h"
#include "readers/format.h"
#include "readers/reader.h"

namespace rastelo {

// Throws an error naming the file when it cannot be read or is malformed.
void Load_AFM(const std::string& FileName, TAFM& T);

// Load_AFM as a reader (readers/reader.h). It has no header values to give.
ReadResult ReadAFM(const ReadRequest& request);

extern const FormatDeclaration kAfmFormat;

}  // namespace rastelo
