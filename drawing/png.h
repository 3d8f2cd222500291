#pragma once
// PNG pictures: 8-bit RGB, written with libpng and zlib through an
// OutputFile, so a picture appears under its name only when complete. The
// rows are compressed on all processors at once.

#include <cstdint>
#include <span>
#include <string>

namespace rastelo {

// How the pixels of a picture lie in memory.
struct PixelLayout {
  int width = 0, height = 0;
  int channels = 3;       // 3: red, green, blue; 4: red, green, blue and an alpha byte not written
  bool bottomUp = false;  // the first row is the bottom row (as OpenGL reads a view back)
};

// Writes the picture as an opaque 8-bit RGB PNG. Throws a file error naming
// `fileName` when it cannot be written (an existing file is then left as it
// was), and std::invalid_argument when `pixels` does not hold the picture or
// a side is not positive.
void WritePng(const std::string& fileName, const PixelLayout& layout,
              std::span<const std::uint8_t> pixels);

}  // namespace rastelo
