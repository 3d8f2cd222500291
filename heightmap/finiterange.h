#pragma once
// The range of the finite samples of a record. Samples that are not finite
// numbers (NaN, +Inf, -Inf, which floating-point files may hold) are holes:
// they take no part in the range, and pictures draw them as holes.

#include <cmath>
#include <cstddef>
#include <span>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "heightmap/record.h"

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

// The range of the finite values of `samples`, for a reader that finds it
// block by block while the block is in the cache rather than in a pass of
// its own. On x86-64 in SSE2 (which every such processor has) with four
// running extremes side by side: MINPD and MAXPD keep their second operand
// when the first is NaN, and the infinities are masked; elsewhere in plain
// code. Of a minimum (or maximum) held as both 0 and -0, either may come
// back.
inline FiniteRange FindFiniteRange(std::span<const double> samples) {
  const double* data = samples.data();
  const std::size_t n = samples.size();
  double low = INFINITY, high = -INFINITY;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d inf = _mm_set1_pd(INFINITY), minusInf = _mm_set1_pd(-INFINITY);
  const __m128d zero = _mm_setzero_pd();
  __m128d low0 = inf, low1 = inf, high0 = minusInf, high1 = minusInf;
  for (; i + 4 <= n; i += 4) {
    const __m128d v0 = _mm_loadu_pd(data + i), v1 = _mm_loadu_pd(data + i + 2);
    // All ones where v - v == 0, i.e. where v is finite.
    const __m128d f0 = _mm_cmpeq_pd(_mm_sub_pd(v0, v0), zero);
    const __m128d f1 = _mm_cmpeq_pd(_mm_sub_pd(v1, v1), zero);
    low0 = _mm_min_pd(_mm_or_pd(_mm_and_pd(f0, v0), _mm_andnot_pd(f0, inf)), low0);
    low1 = _mm_min_pd(_mm_or_pd(_mm_and_pd(f1, v1), _mm_andnot_pd(f1, inf)), low1);
    high0 = _mm_max_pd(_mm_or_pd(_mm_and_pd(f0, v0), _mm_andnot_pd(f0, minusInf)), high0);
    high1 = _mm_max_pd(_mm_or_pd(_mm_and_pd(f1, v1), _mm_andnot_pd(f1, minusInf)), high1);
  }
  double lows[4], highs[4];
  _mm_storeu_pd(lows, low0);
  _mm_storeu_pd(lows + 2, low1);
  _mm_storeu_pd(highs, high0);
  _mm_storeu_pd(highs + 2, high1);
  for (int k = 0; k < 4; ++k) {
    low = lows[k] < low ? lows[k] : low;
    high = highs[k] > high ? highs[k] : high;
  }
#endif
  for (; i < n; ++i) {
    const double value = data[i];
    // value - value is 0 for a finite number, NaN for NaN and the infinities.
    const bool finite = value - value == 0;
    low = finite && value < low ? value : low;
    high = finite && value > high ? value : high;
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
