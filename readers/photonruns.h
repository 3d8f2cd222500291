#pragma once
// What the photon decoders of time-tagged files (PT3, PTU) share to count
// four photons at a time: the processors that can (AVX2, chosen at run
// time), and the lifetime sums of a run of one column's photons kept in
// registers (processing/photonsums.h, PhotonSums::Feed::AddRun).

#include <cstdint>

#include "processing/photonsums.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RASTELO_WITH_AVX2 1
#include <immintrin.h>
#else
#define RASTELO_WITH_AVX2 0
#endif

namespace rastelo::photons {

#if RASTELO_WITH_AVX2
inline bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// The lifetime sums of the photons of one image column, four at a time:
// consecutive photons mostly fall into one pixel, whose sums in memory
// would otherwise make a chain of loads and stores per photon.
// kCube: the feed has a cube (PhotonSums::Feed::HasCube).
template <bool kCube>
class ColumnRun {
 public:
  static constexpr bool kSums = true;

  __attribute__((target("avx2"))) explicit ColumnRun(PhotonSums::Feed& feed)
      : feed_(feed),
        terms_(reinterpret_cast<const __m128i*>(feed.RunTerms())),
        gateLow_(_mm_set1_epi32(static_cast<std::int32_t>(feed.GateLow()))),
        gateHigh_(_mm_set1_epi32(static_cast<std::int32_t>(feed.GateWidth() - 1))) {}

  // Four photons of one column, with their arrival steps (below 2^24);
  // false (and nothing summed) when a cube is summed and any of them is
  // outside the gate. Without a cube the table's zeros and Merge leave
  // such photons out.
  __attribute__((target("avx2"), always_inline)) bool Add(std::int64_t column, __m128i steps) {
    if constexpr (kCube) {
      // Steps and gate are far below 2^31: signed comparisons are exact.
      const __m128i fromLow = _mm_sub_epi32(steps, gateLow_);
      const __m128i outside = _mm_or_si128(_mm_cmpgt_epi32(_mm_setzero_si128(), fromLow),
                                           _mm_cmpgt_epi32(fromLow, gateHigh_));
      if (!_mm_testz_si128(outside, outside)) return false;
    }
    if (column != column_) Open(column);
    alignas(16) std::uint32_t step[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(step), steps);
    // What each step adds, widened to 64 bits, summed as a tree so that
    // the run's sum waits for one addition a group.
    sums_ =
        _mm256_add_epi64(sums_, _mm256_add_epi64(_mm256_add_epi64(Terms(step[0]), Terms(step[1])),
                                                 _mm256_add_epi64(Terms(step[2]), Terms(step[3]))));
    decays_.template Add<kCube>(step[0]);
    decays_.template Add<kCube>(step[1]);
    decays_.template Add<kCube>(step[2]);
    decays_.template Add<kCube>(step[3]);
    return true;
  }

  // Hands the open column's sums to the feed.
  __attribute__((target("avx2"), always_inline)) void Close() {
    if (column_ < 0) return;
    alignas(32) std::int64_t sums[4];  // cos, sin, steps, photons
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), sums_);
    feed_.AddRun(column_, sums[3], sums[2], sums[0], sums[1]);
    column_ = -1;
  }

 private:
  // What a photon in `step` adds to the sums, in 64 bits.
  __attribute__((target("avx2"), always_inline)) __m256i Terms(std::uint32_t step) const {
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(terms_ + step));
  }

  __attribute__((target("avx2"), always_inline)) void Open(std::int64_t column) {
    Close();
    column_ = column;
    decays_ = feed_.RunDecays(column);
    if constexpr (kCube) {
      feed_.PrefetchCube(column + 1);  // the next column, whichever way the line runs
      feed_.PrefetchCube(column - 1);
    }
    sums_ = _mm256_setzero_si256();
  }

  PhotonSums::Feed& feed_;
  const __m128i* terms_;
  const __m128i gateLow_;
  const __m128i gateHigh_;  // the gate's last step, from its first
  std::int64_t column_ = -1;
  PhotonSums::Feed::Decays decays_{};
  __m256i sums_ = _mm256_setzero_si256();  // cos, sin, steps, photons
};

// The counts alone.
struct NoRun {
  static constexpr bool kSums = false;
  bool Add(std::int64_t, __m128i) { return false; }
};

#endif

}  // namespace rastelo::photons
