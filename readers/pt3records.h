#pragma once
// The T3 event records of a PT3 file: 32-bit little-endian words holding
//   bits 0 to 15   NumSync: sync pulses counted since the last overflow,
//   bits 16 to 27  DTime: arrival time after the sync pulse, in bins of
//                  Resolution; in special records the same bits are Markers,
//   bits 28 to 31  Channel: 1 to 4 a photon on that routing channel, 15 a
//                  special record, any other value an illegal channel.
// A special record without marker bits is an overflow of the sync counter;
// with any marker bit it is a marker, which ends the current scan line.
// Photons on illegal channels are reported, then counted like any photon.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/inputfile.h"
#include "readers/pt3header.h"

namespace rastelo::pt3 {

constexpr std::int64_t kT3WrapAround = 65536;
constexpr std::uint32_t kSpecialChannel = 15;

constexpr std::uint32_t NumSync(std::uint32_t record) {
  return record & 0xFFFF;
}
constexpr std::uint32_t DTime(std::uint32_t record) {
  return (record >> 16) & 0xFFF;
}
constexpr std::uint32_t Markers(std::uint32_t record) {
  return DTime(record);
}
constexpr std::uint32_t Channel(std::uint32_t record) {
  return record >> 28;
}

// Records are read in blocks of 1 MiB.
constexpr std::size_t kBlockRecords = std::size_t{1} << 18;

// Reads `count` records at the current position of the file.
inline void ReadRecords(InputFile& file, std::uint32_t* records, std::size_t count) {
  file.ReadExact(records, count * sizeof(std::uint32_t));
  if constexpr (std::endian::native == std::endian::big)
    for (std::size_t i = 0; i < count; ++i) records[i] = ByteSwap(records[i]);
}

// Reads the records [from, end) in blocks of at most kBlockRecords and hands
// each to visit(records, count, index of its first record).
template <typename Visit>
void ReadRecordBlocks(InputFile& file, std::uint64_t from, std::uint64_t end, Visit&& visit) {
  std::vector<std::uint32_t> block(std::min<std::uint64_t>(kBlockRecords, end - from));
  file.Seek(kRecordsOffset + from * sizeof(std::uint32_t));
  for (std::uint64_t index = from; index < end;) {
    const std::size_t count = std::min<std::uint64_t>(kBlockRecords, end - index);
    ReadRecords(file, block.data(), count);
    visit(static_cast<const std::uint32_t*>(block.data()), count, index);
    index += count;
  }
}

// The index of the first record in [begin, end) that is not a photon on
// channel 1 to 4, or `end`. Such records are rare (one per line and per
// counter period), so the records are compared sixteen at a time where the
// processor allows it.
std::size_t SkipPhotons(const std::uint32_t* records, std::size_t begin, std::size_t end);

// Looks through records[begin, end) for the few records that are not
// ordinary photons: adds the overflows to `overflow`, calls onIllegal() for
// a photon on an illegal channel and onMarker(i, sync) for a marker at
// index i whose sync count, overflows included, is `sync`.
template <typename OnIllegal, typename OnMarker>
void ScanSpecialRecords(const std::uint32_t* records, std::size_t begin, std::size_t end,
                        std::int64_t& overflow, OnIllegal&& onIllegal, OnMarker&& onMarker) {
  for (std::size_t i = begin;; ++i) {
    i = SkipPhotons(records, i, end);
    if (i == end) return;
    const std::uint32_t record = records[i];
    if (Channel(record) != kSpecialChannel)
      onIllegal();
    else if (Markers(record) == 0)
      overflow += kT3WrapAround;
    else
      onMarker(i, NumSync(record) + overflow);
  }
}

}  // namespace rastelo::pt3
