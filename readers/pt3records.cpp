/*
 * Skips runs of photons on channels 1 to 4, sixteen at a time with SSE2 and singly otherwise.
 */
#include "readers/pt3records.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rastelo::pt3 {

std::size_t SkipPhotons(const std::uint32_t* records, std::size_t begin, std::size_t end) {
  std::size_t i = begin;
#if defined(__SSE2__)
  // Photons on channels 1 to 4 are the records 0x10000000 to 0x4FFFFFFF,
  // all positive as signed 32-bit numbers.
  const __m128i lowest = _mm_set1_epi32(0x10000000);
  const __m128i highest = _mm_set1_epi32(0x4FFFFFFF);
  auto others = [&](std::size_t at) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(records + at));
    // Channels 8 to 15 are negative as signed numbers, so they fall below `lowest` together with
    // channel 0; channels 5 to 7 lie above `highest`.
    return _mm_or_si128(_mm_cmplt_epi32(r, lowest), _mm_cmpgt_epi32(r, highest));
  };
  for (; i + 16 <= end; i += 16) {
    const __m128i any = _mm_or_si128(_mm_or_si128(others(i), others(i + 4)),
                                     _mm_or_si128(others(i + 8), others(i + 12)));
    // The single-record loop below finds the exact index within this group.
    if (_mm_movemask_epi8(any) != 0) break;
  }
#endif
  while (i < end && Channel(records[i]) - 1 < 4) ++i;
  return i;
}

}  // namespace rastelo::pt3
