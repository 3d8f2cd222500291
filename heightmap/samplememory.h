#pragma once
// Memory for the samples of an image.

#include <cstddef>

namespace rastelo {

// Large blocks (2 MiB and more) are mapped on their own, 2 MiB aligned and
// exactly the size rounded up to 2 MiB, and asked to be backed by huge pages:
// first-touching a fresh 128 MB image page by page costs more than reading
// the file into it. A few freed large blocks (kKeptSampleBytes at most) are
// kept and handed out again for the same rounded size: the images of a batch
// are mostly of one size, and a fresh mapping costs its clearing by the
// kernel (about a quarter of reading a 2 MiB image) and two system calls.
// The contents of a block are undefined: its user writes every sample.
// Thread-safe.
void* AllocateSamples(std::size_t bytes);
void FreeSamples(void* memory, std::size_t bytes) noexcept;
// Returns the kept blocks to the system.
void ReleaseKeptSamples() noexcept;

inline constexpr std::size_t kSampleHugePage = std::size_t{2} << 20;  // as kHugePage
inline constexpr std::size_t kKeptSampleBytes = std::size_t{64} << 20;

}  // namespace rastelo
