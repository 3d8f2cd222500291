#pragma once
// Reader of WSxM STP files, of our own writers and of other origin.

#include <optional>
#include <string>
#include <string_view>

#include "heightmap/headervalues.h"
#include "heightmap/record.h"

namespace rastelo {

// Fills T from the STP file. Returns false, leaving T untouched, when the
// file cannot be opened (`whyNot`, if given, then says why); throws an error
// naming the file when it is not a readable STP image. `fields`, if given,
// receives the header values the samples were read with: the header size,
// the data type and the Z amplitude as the header gives it, followed by
// every "Key: value" line of the header as "Section/Key" (ZWert holds the
// range of heights as a unit text where the samples are lengths).
bool Load_STP(const std::string& FileName, TSTPDouble& T, std::string* whyNot = nullptr,
              HeaderValues* fields = nullptr);

// The power of ten of the length unit in which floating-point samples of an
// STP file are stated: 0 for the metre mark (our files before WSxM's
// convention was followed) and for "m", -9 for "17.32 nm", and so on. WSxM
// states double samples in the unit of their Z amplitude. Nullopt for
// integer samples and for a Z amplitude that is no length ("39231 a.u."):
// such samples are raw values. Load_STP gives samples with a power in
// metres.
std::optional<int> SampleLengthPower(std::string_view dataType, std::string_view zAmplitude);

// True when a Z amplitude is the mark of samples in metres (stp::kMetreMark,
// blanks around it allowed).
bool IsMetreMark(std::string_view zAmplitude);

}  // namespace rastelo
