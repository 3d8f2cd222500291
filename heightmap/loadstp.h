#pragma once
// Reader of WSxM STP files, of our own writers and of other origin.

#include <string>

#include "heightmap/record.h"

namespace rastelo {

// Fills T from the STP file. Returns false, leaving T untouched, when the
// file cannot be opened (`whyNot`, if given, then says why); throws an error
// naming the file when it is not a readable STP image.
bool Load_STP(const std::string& FileName, TSTPDouble& T, std::string* whyNot = nullptr);

}  // namespace rastelo
