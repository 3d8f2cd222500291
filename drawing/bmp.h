#pragma once
// Windows bitmaps of the viewer's pictures: uncompressed, 32 bits per pixel,
// rows bottom-up, a 14-byte file header and a 40-byte info header, all
// little-endian, no colour table.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace rastelo {

inline constexpr std::size_t kBmpHeaderSize = 54;

// The two headers of a width x height picture. Throws std::length_error when
// the picture cannot be described (negative sides, or more than 4 GiB).
std::array<std::uint8_t, kBmpHeaderSize> BmpHeader(std::int32_t width, std::int32_t height);

// Writes `pixels` (width x height pixels of red, green, blue, alpha, bottom
// row first, as OpenGL reads them back) as a BMP file. Red and blue change
// places in `pixels` itself, so no second buffer of the picture is needed.
// The file appears under its name only when complete; an existing file is
// replaced then. Throws a file error naming the file when it cannot be
// written, and std::invalid_argument when `pixels` does not hold the picture.
void WriteBmp(const std::string& fileName, std::int32_t width, std::int32_t height,
              std::span<std::uint8_t> pixels);

}  // namespace rastelo
