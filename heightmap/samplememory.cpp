/*
 * Takes blocks of 2 MiB and more from aligned_alloc and smaller ones from operator new; the size
 * alone picks the matching release.
 */
#include "heightmap/samplememory.h"

#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace rastelo {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;

bool IsLarge(std::size_t bytes) {
  return bytes >= kHugePage;
}
}  // namespace

void* AllocateSamples(std::size_t bytes) {
  if (!IsLarge(bytes)) return ::operator new(bytes);
  // aligned_alloc expects a multiple of the alignment: 3 MiB becomes 4 MiB.
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = std::aligned_alloc(kHugePage, rounded);
  if (!memory) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(memory, rounded, MADV_HUGEPAGE);  // a hint; without it pages are just smaller
#endif
  return memory;
}

// `bytes` must be the size given to AllocateSamples, or the wrong deallocator may run.
void FreeSamples(void* memory, std::size_t bytes) noexcept {
  if (IsLarge(bytes))
    std::free(memory);
  else
    ::operator delete(memory);
}

}  // namespace rastelo
