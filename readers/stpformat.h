#pragma once
// WSxM STP files as an input format. The reader and writer themselves live
// with the record (heightmap/loadstp.h, heightmap/savestp.h), as they share
// the header's layout (heightmap/stplayout.h).

#include "readers/format.h"
#include "readers/reader.h"

namespace rastelo {

// Load_STP as a reader (readers/reader.h): a file that cannot be opened is
// CannotRead.
ReadResult ReadSTP(const ReadRequest& request);

extern const FormatDeclaration kStpFormat;

}  // namespace rastelo
