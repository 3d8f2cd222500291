#pragma once
// The range of the finite samples of a record. Samples that are not finite
// numbers (NaN, +Inf, -Inf, which floating-point files may hold) are holes:
// they take no part in the range, and pictures draw them as holes.

#include <cmath>
#include <cstddef>
#include <span>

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
// row by row while the row is in the cache rather than in a pass of its own.
// Eight running extremes side by side keep the loop free of the one chain of
// dependencies through a single minimum, so that it runs at the speed of
// memory. Of a minimum (or maximum) held as both 0 and -0, either may come
// back.
inline FiniteRange FindFiniteRange(std::span<const double> samples) {
  constexpr std::size_t kLanes = 8;
  double low[kLanes], high[kLanes];
  for (std::size_t k = 0; k < kLanes; ++k) low[k] = INFINITY, high[k] = -INFINITY;
  auto take = [&](std::size_t k, double value) {
    // value - value is 0 for a finite number, NaN for NaN and the infinities.
    const bool finite = value - value == 0;
    const double forLow = finite ? value : INFINITY, forHigh = finite ? value : -INFINITY;
    low[k] = forLow < low[k] ? forLow : low[k];
    high[k] = forHigh > high[k] ? forHigh : high[k];
  };
  const std::size_t n = samples.size(), whole = n - n % kLanes;
  for (std::size_t i = 0; i < whole; i += kLanes)
    for (std::size_t k = 0; k < kLanes; ++k) take(k, samples[i + k]);
  for (std::size_t i = whole; i < n; ++i) take(0, samples[i]);
  FiniteRange range;
  for (std::size_t k = 0; k < kLanes; ++k)
    if (low[k] <= high[k]) range.Include({low[k], high[k], true});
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
