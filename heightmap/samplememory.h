#pragma once
// Memory for the samples of an image.

#include <cstddef>

namespace rastelo {

// Large blocks are aligned to 2 MiB and asked to be backed by huge pages:
// first-touching a fresh 128 MB image page by page costs more than reading
// the file into it.
void* AllocateSamples(std::size_t bytes);
void FreeSamples(void* memory, std::size_t bytes) noexcept;

}  // namespace rastelo
