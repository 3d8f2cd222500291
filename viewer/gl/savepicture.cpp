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
  }
  WriteBmp(fileName, width, height, {pixels.get(), size});
}

}  // namespace rastelo
