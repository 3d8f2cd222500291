#include "viewer/gl/savepicture.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "viewer/bmp.h"

namespace rastelo {

void SavePicture(const std::string& fileName) {
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  const std::int32_t width = std::max(viewport[2], 0), height = std::max(viewport[3], 0);
  const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
  const auto pixels = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  if (size > 0) {
    // Rows of 4 x width bytes are always a multiple of the pack alignment.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.get());
    // The view is opaque on screen, but a framebuffer with an alpha channel
    // keeps the clear colour's alpha 0 in the background, which programs
    // that honour a BMP's alpha show as transparent or black.
    for (std::size_t alpha = 3; alpha < size; alpha += 4) pixels[alpha] = 255;
  }
  WriteBmp(fileName, width, height, {pixels.get(), size});
}

}  // namespace rastelo
