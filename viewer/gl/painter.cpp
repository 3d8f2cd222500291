#include "viewer/gl/painter.h"

#include <GL/gl.h>

namespace rastelo {

void PaintScene(ViewerState& state, const OverlayOptions&, int, int, std::string&) {
  glClearColor(1, 1, 1, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  state.First = false;
}

void ResizeView(int width, int height) { glViewport(0, 0, width, height < 1 ? 1 : height); }

void DeleteSurfaceList() { glDeleteLists(1, 1); }

}  // namespace rastelo
