#pragma once
// The binning of the photons of a scan line into columns. Times follow the
// instrument software's 80-bit extended arithmetic (`long double` here),
// because a photon close to a pixel border must land on the same side as
// there. Most photons are far from any border; they are binned in double
// precision with a proven error bound, and only the few within that bound of
// a border or of the window ends are recomputed in extended precision.

#include <cstddef>
#include <cstdint>

#include "processing/photonsums.h"
#include "readers/photonruns.h"
#include "readers/pt3header.h"

namespace rastelo::pt3 {

// Bins the photons of one finished scan line into its image row.
//
// The exact column of a photon with sync count N (overflows included) and
// arrival bin D is, in extended precision,
//   t = (N * SyncPeriod + D * Resolution) - LineStart,
//   q = (t - Start) / IntReal,
// counted when Start < t < Ende, in column trunc(q) - offset + 1.
// The fast path computes q in double from the line-relative count N - N0 as
//   q' = (N - N0) * (SyncPeriod / IntReal) + D * (Resolution / IntReal)
//        - Start / IntReal,
// which differs from the extended q by less than `margin_` (see
// PrepareFastPath). So when q' is farther than that from every integer,
// trunc(q') is the exact bin, and q' > margin_ also means t > Start; q'
// below `countHigh_` means t < Ende and a column inside the image. Photons
// certainly outside are dropped; the few that cannot be decided so take
// the extended-precision path.
class LineBinner {
 public:
  // Line `line` (counting from 1) ran from sync count startSync (time
  // lineStart, ns) to endSync, and took lineTime ns; `row` is its image row,
  // rowIndex its index from 0. With a feed, every photon counted goes to it
  // too (processing/photonsums.h).
  LineBinner(const ScanGeometry& geometry, std::uint64_t line, std::int64_t startSync,
             long double lineStart, std::int64_t endSync, long double lineTime, std::int32_t* row,
             std::int32_t rowIndex = 0, PhotonSums::Feed* feed = nullptr);

  // True when no photon of the line can be counted (a line of zero or
  // negative length leaves an empty window).
  bool Empty() const { return !(start_ < ende_ && intReal_ > 0); }

  // Bins the photons among `records`, all of this line; the only special
  // records inside a line are overflows, which are added to `overflow`.
  void Add(const std::uint32_t* records, std::size_t count, std::int64_t& overflow);

 private:
  void AddRecord(std::uint32_t record, std::int64_t& overflow, double& base);
  void AddPhoton(std::uint32_t record, std::int64_t overflow, double base);
#if RASTELO_WITH_AVX2
  // kRuns: the feed's sums of runs of one column are kept in registers
  // (PhotonSums::Feed::AddRun).
  template <bool kRuns>
  __attribute__((target("avx2"))) std::size_t AddFourAtATime(const std::uint32_t* records,
                                                             std::size_t count,
                                                             std::int64_t& overflow, double& base);
  template <typename Run>
  __attribute__((target("avx2"), always_inline)) std::size_t FourAtATime(
      const std::uint32_t* records, std::size_t count, std::int64_t& overflow, double& base,
      Run& run);
#endif
  void AddExact(const std::uint32_t* records, std::size_t count, std::int64_t& overflow);
  void AddExact(std::int64_t sync, std::uint32_t record);
  void Count(std::uint64_t x, std::uint32_t record);
  void PrepareFastPath(std::int64_t startSync, std::int64_t endSync);

  const ScanGeometry& geometry_;
  std::int64_t startSync_;
  long double lineStart_;
  long double intReal_ = 0;
  long double start_ = 0;
  long double ende_ = 0;
  std::uint32_t* first_ = nullptr;  // the image cell of time-axis column 1
  std::int64_t direction_ = 1;
  std::int64_t firstColumn_ = 0;  // the image column of first_, from 0
  PhotonSums::Feed* feed_ = nullptr;

  bool fast_ = false;
  double syncQuotient_ = 0;   // SyncPeriod / IntReal
  double binQuotient_ = 0;    // Resolution / IntReal
  double startQuotient_ = 0;  // Start / IntReal
  double margin_ = 0;
  // q in [countLow_, countHigh_): inside the window and the image columns.
  // Below skipLow_ or above skipHigh_: certainly not counted.
  double countLow_ = 0;
  double countHigh_ = 0;
  double skipLow_ = 0;
  double skipHigh_ = 0;
};

}  // namespace rastelo::pt3
