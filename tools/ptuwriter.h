#pragma once
// Writes PicoQuant PTU files (readers/ptulayout.h) for the generator and
// the tests: the tags given, then T3 records made from events in the
// layout of the record type.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "readers/ptulayout.h"

namespace rastelo::gen {

struct PtuTag {
  std::string name;
  std::variant<std::int64_t, double, std::string, bool> value;
  std::int32_t index = -1;
};

// An event at an absolute sync count: a photon (channel, arrival bin) or a
// marker (its bits).
struct PtuEvent {
  bool marker = false;
  std::uint64_t sync = 0;
  std::uint32_t channel = 0;  // a photon's channel, a marker's bits
  std::uint32_t dtime = 0;
};

// The records of the events, in order of their sync counts, with the
// overflow records the record type needs between them.
std::vector<std::uint32_t> PtuRecords(std::int64_t recordType, const std::vector<PtuEvent>& events);

// Writes the file: magic, version, the tags, TTResultFormat_TTTRRecType
// and TTResult_NumberOfRecords, Header_End, the records.
void WritePtu(const std::string& path, std::int64_t recordType, const std::vector<PtuTag>& tags,
              const std::vector<std::uint32_t>& records);

}  // namespace rastelo::gen
