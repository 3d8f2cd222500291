#pragma once
// Saving what the current OpenGL context shows as a 32-bit BMP picture.

#include <cstdint>
#include <string>
#include <vector>

namespace rastelo {

// The pixels of the current viewport: width x height pixels of red, green,
// blue and alpha read from window pixel (0, 0) of the current read buffer,
// bottom row first, opaque as the view is on screen (alpha 255).
struct ViewPixels {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};
ViewPixels ReadView();

// Reads the view (ReadView) and writes it to `fileName`: as PNG when the
// name ends in ".png" (in any case), else as BMP (see drawing/bmp.h). A
// viewport without pixels gives the 54-byte BMP of an empty picture, and no
// PNG (an error). Throws a file error naming the file when it cannot be
// written; an existing file is then left as it was.
void SavePicture(const std::string& fileName);

}  // namespace rastelo
