#include "viewer/gl/savepicture.h"

#include <GL/gl.h>

#include <algorithm>

#include "heightmap/errors.h"
#include "heightmap/filename.h"
#include "drawing/png.h"
#include "drawing/bmp.h"

namespace rastelo {

ViewPixels ReadView() {
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  ViewPixels view;
  view.width = std::max(viewport[2], 0);
  view.height = std::max(viewport[3], 0);
  const std::size_t size = std::size_t(view.width) * std::size_t(view.height) * 4;
  view.rgba.resize(size);
  if (size > 0) {
    // Rows of 4 x width bytes are always a multiple of the pack alignment.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, view.width, view.height, GL_RGBA, GL_UNSIGNED_BYTE, view.rgba.data());
    // The view is opaque on screen, but a framebuffer with an alpha channel
    // keeps the clear colour's alpha 0 in the background, which programs
    // that honour a BMP's alpha show as transparent or black.
    for (std::size_t alpha = 3; alpha < size; alpha += 4) view.rgba[alpha] = 255;
  }
  return view;
}

void SavePicture(const std::string& fileName) {
  ViewPixels view = ReadView();
  if (SplitName(fileName).Extension == ".png") {
    if (view.width < 1 || view.height < 1)
      ThrowFileError(fileName, "a view without pixels gives no PNG picture");
    WritePng(fileName, {view.width, view.height, 4, true}, view.rgba);
    return;
  }
  WriteBmp(fileName, view.width, view.height, view.rgba);
}

}  // namespace rastelo
