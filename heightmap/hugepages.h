#pragma once

// Fresh memory on 2 MiB pages: an anonymous mapping of a whole number of
// huge pages that starts on a huge-page boundary, marked for huge pages, so
// that a large image or decay cube takes few page faults and whatever pages
// it does not touch cost nothing. The memory starts as zeros.
//
// Header-only: the libraries that may include heightmap's headers but link
// none of its sources (processing/) share it too.

#include <cstddef>
#include <cstdint>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace rastelo {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// `bytes` rounded up to a whole number of huge pages.
constexpr std::size_t RoundedToHugePages(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

#ifdef __linux__
// A mapping of `size` bytes (a multiple of kHugePage) on a huge-page
// boundary; throws std::bad_alloc when there is none. Freed with munmap of
// `size` bytes. The mapping is made one huge page larger and cut to the
// aligned block: std::aligned_alloc would keep the size plus the alignment
// mapped, twice the bytes of a 2 MiB image.
inline void* MapHugePages(std::size_t size) {
  void* mapped =
      ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(mapped, aligned - start);
  if (const std::size_t tail = start + size + kHugePage - (aligned + size); tail > 0)
    ::munmap(reinterpret_cast<void*>(aligned + size), tail);
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // a hint
#endif
  return reinterpret_cast<void*>(aligned);
}
#endif

}  // namespace rastelo
