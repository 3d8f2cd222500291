#pragma once
// Memory that starts as zeros without being written: large blocks are fresh
// pages of the system, which are zero when first touched, asked to be huge
// pages; small ones come from calloc. A 256 MB decay cube filled with zeros
// by the program first costs as much as decoding the photons into it.

#include <cstddef>
#include <new>
#include <utility>

namespace rastelo {

void* AllocateZeroed(std::size_t bytes);  // throws std::bad_alloc
void FreeZeroed(void* memory, std::size_t bytes) noexcept;

// An allocator whose new elements are the zeros of the memory: a vector of
// numbers made with it, vector(n), holds n zeros that no one wrote.
template <typename T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateZeroed(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { FreeZeroed(p, n * sizeof(T)); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;  // stays the zeros it is
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const ZeroedAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace rastelo
