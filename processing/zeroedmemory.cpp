/*
 * Hands out zeroed blocks and frees them; on Linux the byte count alone tells calloc blocks from
 * mapped ones, so a block must be freed with the size it was requested with.
 */
#include "processing/zeroedmemory.h"

#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "heightmap/hugepages.h"

namespace rastelo {

namespace {
std::size_t Mapped(std::size_t bytes) {
  return RoundedToHugePages(bytes);
}
}  // namespace

#ifdef __linux__
void* AllocateZeroed(std::size_t bytes) {
  if (bytes < kHugePage) {
    // For zero bytes calloc may return null, which would pass for exhausted memory here.
    void* memory = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (!memory) throw std::bad_alloc();
    return memory;
  }
  return MapHugePages(Mapped(bytes));  // fresh pages are zeros
}

void FreeZeroed(void* memory, std::size_t bytes) noexcept {
  if (bytes < kHugePage)
    std::free(memory);
  else
    ::munmap(memory, Mapped(bytes));
}
#else
void* AllocateZeroed(std::size_t bytes) {
  void* memory = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (!memory) throw std::bad_alloc();
  return memory;
}

// The size is not needed, as each block comes from calloc on this branch.
void FreeZeroed(void* memory, std::size_t) noexcept {
  std::free(memory);
}
#endif

}  // namespace rastelo
