#pragma once
// Reader of WSxM STP files, of our own writers and of other origin.

#include <string>
#include <string_view>

#include "heightmap/headervalues.h"
#include "heightmap/record.h"

namespace rastelo {

// Fills T from the STP file. Returns false, leaving T untouched, when the
// file cannot be opened (`whyNot`, if given, then says why); throws an error
// naming the file when it is not a readable STP image. `fields`, if given,
// receives the header values the samples were read with: the header size,
// the data type and the Z amplitude as the header gives it (ZWert holds a
// unit text in place of the metre mark).
bool Load_STP(const std::string& FileName, TSTPDouble& T, std::string* whyNot = nullptr,
              HeaderValues* fields = nullptr);

// True when a Z amplitude is the mark of samples in metres (stp::kMetreMark,
// blanks around it allowed).
bool IsMetreMark(std::string_view zAmplitude);

}  // namespace rastelo
