#pragma once
// The range of the finite samples of a record. Samples that are not finite
// numbers (NaN, +Inf, -Inf, which floating-point files may hold) are holes:
// they take no part in the range, and pictures draw them as holes.

#include <cmath>
#include <cstddef>

#include "heightmap/record.h"

namespace rastelo {

struct FiniteRange {
  double min = 0, max = 0;
  bool any = false;  // false: the record holds no finite sample
  double Span() const { return any ? max - min : 0; }
};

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
