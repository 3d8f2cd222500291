#include "processing/zeroedmemory.h"

#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace rastelo {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t Mapped(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}
}  // namespace

#ifdef __linux__
void* AllocateZeroed(std::size_t bytes) {
  if (bytes < kHugePage) {
    void* memory = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (!memory) throw std::bad_alloc();
    return memory;
  }
  // Mapped one huge page larger, then cut to a block that starts and ends
  // on huge-page boundaries, which only can be huge pages.
  const std::size_t size = Mapped(bytes);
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

void FreeZeroed(void* memory, std::size_t) noexcept {
  std::free(memory);
}
#endif

}  // namespace rastelo
