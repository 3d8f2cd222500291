#pragma once
// The smallest and largest of a run of samples and whether every sample is a
// finite number, found in one pass in vector registers (of AVX2 where the
// processor has them, see vectorised.h), at the speed of memory.
//
// A sample that is NaN or an infinity makes `finite` false, and the extremes
// then say nothing. Integer samples are always finite.

#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "heightmap/vectorised.h"

namespace rastelo {

template <typename T>
struct SampleExtremes {
  T min{};
  T max{};
  bool finite = true;

  // The extremes of both runs.
  void Join(const SampleExtremes& other) {
    min = other.min < min ? other.min : min;
    max = other.max > max ? other.max : max;
    finite = finite && other.finite;
  }
};

namespace detail {

// Running extremes in the lanes of a vector of the compiler's vector
// extensions (lanes kept in an array are split into scalars by the compiler
// and never vectorised). A NaN is the one sample unequal to itself and takes
// no part in a comparison; an infinity is an extreme.
template <typename T, std::size_t kBytes>
struct ExtremeLanes {
  static constexpr std::size_t kLanes = kBytes / sizeof(T);
  using Vector [[gnu::vector_size(kBytes)]] = T;
  using Mask = decltype(Vector{} != Vector{});

  Vector lo, hi;
  Mask unequal;

  // Starts from one of the samples.
  RASTELO_ALWAYS_INLINE explicit ExtremeLanes(T sample)
      : lo(Vector{} + sample), hi(lo), unequal(Mask{}) {}
  RASTELO_ALWAYS_INLINE void Add(const Vector& v) {
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
    if constexpr (std::is_floating_point_v<T>) unequal |= v != v;
  }
};

// Running extremes of single samples, and the lanes' added to them.
template <typename T>
struct ExtremeScalars {
  T lowest, highest;
  bool nan;

  // Starts from one of the samples.
  RASTELO_ALWAYS_INLINE explicit ExtremeScalars(T sample)
      : lowest(sample), highest(sample), nan(sample != sample) {}
  RASTELO_ALWAYS_INLINE void Add(T v) {
    lowest = v < lowest ? v : lowest;
    highest = v > highest ? v : highest;
    if constexpr (std::is_floating_point_v<T>) nan = nan || v != v;
  }
  template <std::size_t kBytes>
  RASTELO_ALWAYS_INLINE void Add(const ExtremeLanes<T, kBytes>& lanes) {
    for (std::size_t i = 0; i < lanes.kLanes; ++i) {
      Add(lanes.lo[i]);
      Add(lanes.hi[i]);
      nan = nan || lanes.unequal[i] != 0;
    }
  }
  RASTELO_ALWAYS_INLINE SampleExtremes<T> Result() const {
    bool finite = true;
    if constexpr (std::is_floating_point_v<T>)
      finite = !nan && lowest > -std::numeric_limits<T>::infinity() &&
               highest < std::numeric_limits<T>::infinity();
    return {lowest, highest, finite};
  }
};

// Four vectors side by side, since each comparison waits for the one before
// in its lane.
template <typename T, std::size_t kBytes>
struct FindExtremesLoop {
  RASTELO_ALWAYS_INLINE static void Run(const T* samples, std::size_t count,
                                        SampleExtremes<T>& found) {
    using Lanes = ExtremeLanes<T, kBytes>;
    constexpr std::size_t kVectors = 4;
    constexpr std::size_t kStep = Lanes::kLanes * kVectors;
    ExtremeScalars<T> scalars(samples[0]);
    std::size_t k = 0;
    if (count >= kStep) {
      Lanes lanes[kVectors] = {Lanes(samples[0]), Lanes(samples[0]), Lanes(samples[0]),
                               Lanes(samples[0])};
      for (; k + kStep <= count; k += kStep)
        for (std::size_t j = 0; j < kVectors; ++j) {
          typename Lanes::Vector v;
          std::memcpy(&v, samples + k + j * Lanes::kLanes, sizeof v);
          lanes[j].Add(v);
        }
      for (const Lanes& each : lanes) scalars.Add(each);
    }
    for (; k < count; ++k) scalars.Add(samples[k]);
    found = scalars.Result();
  }
};

}  // namespace detail

// The extremes of `count` samples; for no sample, zeros.
template <typename T>
SampleExtremes<T> FindSampleExtremes(const T* samples, std::size_t count) {
  SampleExtremes<T> found;
  if (count == 0) return found;
  // Vectors as wide as the registers of each.
  if (HasAvx2())
    detail::RunAvx2<detail::FindExtremesLoop<T, 32>>(samples, count, found);
  else
    detail::RunBaseline<detail::FindExtremesLoop<T, 16>>(samples, count, found);
  return found;
}

}  // namespace rastelo
