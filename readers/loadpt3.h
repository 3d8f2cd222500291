#pragma once
// PT3 time-tagged photon files of scanning acquisitions, decoded into a
// photon-count image.

#include <cstdint>
#include <string>

#include "heightmap/record.h"
#include "readers/format.h"
#include "readers/loadhooks.h"
#include "readers/reader.h"

namespace rastelo {

// Returns false, leaving Datas untouched, when the file cannot be opened or
// is not a PT3 imaging file of the accepted kind; hooks.unreadable then
// hears why (the header field out of range and its value). Throws an error naming the file when the
// headers are acceptable but the contents are not (e.g. truncated event records).
bool LoadPT3(const std::string& FileName, TSTPLong& Datas, const LoadHooks& hooks = {});

// LoadPT3 as a reader (readers/reader.h): a file it returns false for is
// CannotRead with the reason.
ReadResult ReadPT3(const ReadRequest& request);

extern const FormatDeclaration kPt3Format;

}  // namespace rastelo
