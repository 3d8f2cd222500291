/*
 * Draws text as GL bitmaps over a scene. The caller sets a raster position, either under the
 * scene's own matrices or in the pixel projection that glEnter2D pushes, and glWrite draws from
 * there. Each glEnter2D needs its glLeave2D, or the two matrix stacks stay one level too deep.
 */
#include "viewer/gl/overlay.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>

namespace rastelo {

namespace {
// The viewport query writes four GLints from x on, so the members must keep this order and type.
struct Viewport {
  GLint x, y, width, height;
};
Viewport CurrentViewport() {
  Viewport v{};
  glGetIntegerv(GL_VIEWPORT, &v.x);
  return v;
}

}  // namespace

int glGetViewportWidth() {
  const Viewport v = CurrentViewport();
  return v.width - v.x;
}

int glGetViewportHeight() {
  const Viewport v = CurrentViewport();
  return v.height - v.y;
}

void glEnter2D() {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  gluOrtho2D(0, glGetViewportWidth(), 0, glGetViewportHeight());
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
}

void glLeave2D() {
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glEnable(GL_DEPTH_TEST);
}

void glWrite(const BitmapFont& font, std::string_view text) {
  if (text.empty()) return;
  // The glyphs' rows are packed bytes; the caller's unpacking state is kept.
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  // A glyph 9 pixels wide has rows of 2 bytes; with the default alignment of 4, GL would step 4
  // bytes per row and garble it.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) continue;
    const Glyph glyph = font.Of(byte);
    glBitmap(glyph.width, font.height, font.xorig, font.yorig, static_cast<float>(glyph.width),
             0.0f, glyph.rows);
  }
  glPopClientAttrib();
}

}  // namespace rastelo
