#pragma once
// The record phase of the PT3 reader: the event records are read in blocks,
// overflows and markers followed, and each finished line binned into its
// image row. The photons of a scan line can only be given a column once the
// line's closing marker tells how long the line took, so the records of the
// current line are kept (compactly, as the raw records) and binned at its
// marker.

#include <atomic>
#include <cstdint>
#include <functional>

#include "heightmap/inputfile.h"
#include "heightmap/record.h"
#include "processing/photonsums.h"
#include "readers/pt3header.h"
#include "readers/pt3illegal.h"

namespace rastelo::pt3 {

// Where a decoder starts: at the first record, or just after a marker.
struct DecodeStart {
  std::uint64_t record = 0;  // index of the first record to decode
  std::int64_t overflow = 0;
  std::uint64_t lines = 0;  // markers before it
  std::int64_t lineStartSync = 0;
  long double lineStart = 0;  // ns
};

// Thrown inside a helper thread to end it early.
struct Cancelled {};

// The decoder state just after the last marker among the first `end`
// records: overflows and markers only, so this runs at memory speed. Throws
// Cancelled once `stop` is set.
DecodeStart FindLastMarker(InputFile& file, std::uint64_t end, const ScanGeometry& geometry,
                           const std::atomic<bool>& stop);

// Decodes the records from `start` up to index `end` into `image`, whose
// samples count photons. Before record r (counting from 1) is decoded,
// checkpoint(r) is called if r is a multiple of `step`. The photons on
// illegal channels of the line still open at `end` are reported only with
// reportOpenLine, that is when no other decoder covers that line; they go
// to `illegal`. With a feed, every photon counted goes to it too.
void DecodeRecords(InputFile& file, const ScanGeometry& geometry, TSTPLong& image,
                   const DecodeStart& start, std::uint64_t end, std::uint64_t step,
                   const std::function<void(std::uint64_t)>& checkpoint, bool reportOpenLine,
                   IllegalChannels& illegal, PhotonSums::Feed* feed = nullptr);

}  // namespace rastelo::pt3
