/*
 * Requests below 2 MiB go to operator new. Larger ones are rounded up to whole huge pages and
 * served from a small store of freed blocks, or from a new mapping when no kept block has that
 * size. Nothing is noted beside a block: the byte count given to FreeSamples alone decides how it
 * is released, so it must be the count that was allocated. One mutex guards the store and its byte
 * total.
 */
#include "heightmap/samplememory.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "heightmap/hugepages.h"

namespace rastelo {

namespace {

bool IsLarge(std::size_t bytes) {
  return bytes >= kSampleHugePage;
}

std::size_t Rounded(std::size_t bytes) {
  return RoundedToHugePages(bytes);
}

#ifdef __linux__
void* Map(std::size_t size) {
  return MapHugePages(size);
}

void Unmap(void* memory, std::size_t size) noexcept {
  ::munmap(memory, size);
}
#else
void* Map(std::size_t size) {
  // aligned_alloc wants a size that is a multiple of the alignment, which the rounding ensures.
  void* memory = std::aligned_alloc(kSampleHugePage, size);
  if (!memory) throw std::bad_alloc();
  return memory;
}

void Unmap(void* memory, std::size_t) noexcept {
  std::free(memory);
}
#endif

// The freed large blocks kept for reuse, with their rounded sizes.
struct Kept {
  void* memory = nullptr;
  std::size_t size = 0;
};
constinit std::mutex keptLock;
constinit std::array<Kept, 4> kept{};
constinit std::size_t keptBytes = 0;

void* TakeKept(std::size_t size) {
  const std::lock_guard lock(keptLock);
  for (Kept& block : kept) {
    // Only the exact rounded size matches: a 3 MiB request rounds to 4 MiB and can reuse a freed 4
    // MiB block, but never a 6 MiB one.
    if (block.memory && block.size == size) {
      keptBytes -= size;
      return std::exchange(block.memory, nullptr);
    }
  }
  return nullptr;
}

// Keeps a freed block, or says that it is not kept: the room for kept
// blocks is full, or the block alone would fill more than half of it.
bool Keep(void* memory, std::size_t size) noexcept {
  // With 64 MiB of room, a 32 MiB block may be kept and a 34 MiB one may not.
  if (size > kKeptSampleBytes / 2) return false;
  const std::lock_guard lock(keptLock);
  if (keptBytes + size > kKeptSampleBytes) return false;
  for (Kept& block : kept) {
    if (!block.memory) {
      block = {memory, size};
      keptBytes += size;
      return true;
    }
  }
  // All four slots are taken, though bytes may be left.
  return false;
}

}  // namespace

void* AllocateSamples(std::size_t bytes) {
  if (!IsLarge(bytes)) return ::operator new(bytes);
  const std::size_t size = Rounded(bytes);
  if (void* memory = TakeKept(size)) return memory;
  return Map(size);
}

void FreeSamples(void* memory, std::size_t bytes) noexcept {
  if (!IsLarge(bytes)) {
    ::operator delete(memory);
    return;
  }
  const std::size_t size = Rounded(bytes);
  if (!Keep(memory, size)) Unmap(memory, size);
}

void ReleaseKeptSamples() noexcept {
  const std::lock_guard lock(keptLock);
  for (Kept& block : kept) {
    if (block.memory) Unmap(std::exchange(block.memory, nullptr), block.size);
  }
  // The sizes left in the emptied slots do no harm, since a slot counts as free by its null
  // pointer.
  keptBytes = 0;
}

}  // namespace rastelo
