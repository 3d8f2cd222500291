#pragma once
// The range of the finite samples of a record. Samples that are not finite
// numbers (NaN, +Inf, -Inf, which floating-point files may hold) are holes:
// they take no part in the range, and pictures draw them as holes.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>

#include "heightmap/record.h"
#include "heightmap/vectorised.h"

namespace rastelo {

struct FiniteRange {
  double min = 0, max = 0;
  bool any = false;  // false: the record holds no finite sample
  double Span() const { return any ? max - min : 0; }
  // This range grown by `other` (the range of both sample sets).
  void Include(const FiniteRange& other) {
    if (!other.any) return;
    if (!any || other.min < min) min = other.min;
    if (!any || other.max > max) max = other.max;
    any = true;
  }
};

namespace detail {

// The extremes of the samples that are not NaN (infinities included), in
// vectors of four (see RunVectorised): `v < low ? v : low` keeps the running
// minimum where v is NaN, one MINPD a vector. Two running extremes side by
// side, as each waits for the one before it.
struct ExtremesSkippingNaN {
  RASTELO_ALWAYS_INLINE static void Run(const double* data, std::size_t n, double& low,
                                        double& high) {
    std::size_t i = 0;
#if defined(__GNUC__)
    typedef double Four __attribute__((vector_size(32)));
    Four low0 = {low, low, low, low}, low1 = low0;
    Four high0 = {high, high, high, high}, high1 = high0;
    for (; i + 8 <= n; i += 8) {
      Four v0, v1;
      std::memcpy(&v0, data + i, sizeof v0);
      std::memcpy(&v1, data + i + 4, sizeof v1);
      low0 = v0 < low0 ? v0 : low0;
      low1 = v1 < low1 ? v1 : low1;
      high0 = v0 > high0 ? v0 : high0;
      high1 = v1 > high1 ? v1 : high1;
    }
    for (int k = 0; k < 4; ++k) {
      low = std::min({low, low0[k], low1[k]});
      high = std::max({high, high0[k], high1[k]});
    }
#endif
    for (; i < n; ++i) {
      low = data[i] < low ? data[i] : low;  // false for NaN
      high = data[i] > high ? data[i] : high;
    }
  }
};

// The extremes of the finite samples, the infinities masked: the slower
// pass, taken only where the fast one met an infinity.
inline void FiniteExtremes(const double* data, std::size_t n, double& low, double& high) {
  for (std::size_t i = 0; i < n; ++i) {
    const double value = data[i];
    // value - value is 0 for a finite number, NaN for NaN and the infinities.
    const bool finite = value - value == 0;
    low = finite && value < low ? value : low;
    high = finite && value > high ? value : high;
  }
}

}  // namespace detail

// The range of the finite values of `samples`, for a reader that finds it
// block by block while the block is in the cache rather than in a pass of
// its own. One pass that skips NaN and, only where it met an infinity (rare
// in real files), a second that masks the infinities too. Of a minimum (or
// maximum) held as both 0 and -0, either may come back.
inline FiniteRange FindFiniteRange(std::span<const double> samples) {
  double low = INFINITY, high = -INFINITY;
  RunVectorised<detail::ExtremesSkippingNaN>(samples.data(), samples.size(), low, high);
  if (low == -INFINITY || high == INFINITY) {
    low = INFINITY;
    high = -INFINITY;
    detail::FiniteExtremes(samples.data(), samples.size(), low, high);
  }
  FiniteRange range;
  if (low <= high) range = {low, high, true};
  return range;
}

template <typename T>
FiniteRange FindFiniteRange(const THeightMap<T>& record) {
  FiniteRange range;
  if (!record.HoldsItsSizes() || record.Data.empty()) return range;
  double low = INFINITY, high = -INFINITY;
  for (const T sample : record.Data) {
    const double value = static_cast<double>(sample);
    // value - value is 0 for a finite number and NaN for NaN and the
    // infinities; without a branch, the loop runs in vector instructions.
    const bool finite = value - value == 0;
    low = finite && value < low ? value : low;
    high = finite && value > high ? value : high;
  }
  if (low <= high) range = {low, high, true};
  return range;
}

}  // namespace rastelo
