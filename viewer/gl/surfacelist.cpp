/*
 * Records the surface into OpenGL display lists by running EmitSurface on a sink that turns its
 * calls into GL calls. The full list is emitted straight from the state, the coarse one from the
 * smaller matrix Decimate builds. That matrix can go once the list is compiled, because a list
 * keeps its own vertices.
 */
#include "viewer/gl/surfacelist.h"

#include <GL/gl.h>

#include <algorithm>

#include "viewer/surface.h"

namespace rastelo {

namespace {
// Sends the surface model to OpenGL, call for call.
struct GLSink {
  void Begin(Primitive primitive) {
    glBegin(primitive == Primitive::Lines ? GL_LINES : GL_QUAD_STRIP);
  }
  void End() { glEnd(); }
  void FrontSpecular(const std::array<float, 4>& specular) {
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular.data());
  }
  void BackShininess(float shininess) { glMaterialfv(GL_BACK, GL_SHININESS, &shininess); }
  void Colour(float r, float g, float b) { glColor3f(r, g, b); }
  void Vertex(float x, float y, float z) { glVertex3f(x, y, z); }
};

std::int32_t Step(std::int32_t size, std::int32_t side) {
  return std::max<std::int32_t>(1, (size + side - 1) / side);
}

void CompileList(const ViewerState& state, GLenum mode) {
  GLSink sink;
  glNewList(kSurfaceList, mode);
  EmitSurface(state, sink);
  glEndList();
}
}  // namespace

void makelist(const ViewerState& state) {
  CompileList(state, GL_COMPILE_AND_EXECUTE);
}

void CompileSurfaceList(const ViewerState& state) {
  CompileList(state, GL_COMPILE);
}

CoarseMatrix Decimate(const TSINGLE& matrix, std::int32_t mx, std::int32_t my, std::int32_t side) {
  // The larger step serves both directions: 1001 x 600 with side 256 gives steps 4 and 3, so 4 is
  // used and 251 x 150 points remain.
  const std::int32_t step = std::max(Step(mx, side), Step(my, side));
  CoarseMatrix coarse;
  coarse.MXSize = (mx + step - 1) / step;
  coarse.MYSize = (my + step - 1) / step;
  coarse.Matrix.Allocate(coarse.MXSize, coarse.MYSize);
  for (std::int32_t i = 1; i <= coarse.MXSize; ++i) {
    // In that example column 251 would read 1004 and is held at 1001.
    const std::int32_t x = std::min(i * step, mx);
    for (std::int32_t j = 1; j <= coarse.MYSize; ++j)
      coarse.Matrix(i, j) = matrix(x, std::min(j * step, my));
  }
  return coarse;
}

void MakeCoarseList(const ViewerState& state) {
  const CoarseMatrix coarse = Decimate(state.Matrix, state.MXSize, state.MYSize, kCoarseSide);
  GLSink sink;
  glNewList(kCoarseSurfaceList, GL_COMPILE);
  EmitSurface(coarse.Matrix, coarse.MXSize, coarse.MYSize, state.Faktor, state.ColorTable, sink);
  glEndList();
}

bool HasCoarseList() {
  return glIsList(kCoarseSurfaceList) == GL_TRUE;
}

void DeleteCoarseList() {
  // Deleting a number that holds no list does nothing.
  glDeleteLists(kCoarseSurfaceList, 1);
}

}  // namespace rastelo
