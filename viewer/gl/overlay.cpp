#include "viewer/gl/overlay.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>

namespace rastelo {

namespace {
void* const kFonts[kFontCount] = {GLUT_BITMAP_9_BY_15,        GLUT_BITMAP_8_BY_13,
                                  GLUT_BITMAP_TIMES_ROMAN_10, GLUT_BITMAP_TIMES_ROMAN_24,
                                  GLUT_BITMAP_HELVETICA_10,   GLUT_BITMAP_HELVETICA_12,
                                  GLUT_BITMAP_HELVETICA_18};

struct Viewport {
  GLint x, y, width, height;
};
Viewport CurrentViewport() {
  Viewport v{};
  glGetIntegerv(GL_VIEWPORT, &v.x);
  return v;
}

// Decodes UTF-8 into Latin-1 when every character fits; returns false for
// anything else (plain Latin-1 bytes, other scripts, broken sequences).
bool Utf8ToLatin1(std::string_view text, std::string& latin1) {
  latin1.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      latin1 += static_cast<char>(byte);
    } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      latin1 += static_cast<char>(((byte & 0x03) << 6) |
                                  (static_cast<unsigned char>(text[i + 1]) & 0x3F));
      ++i;
    } else {
      return false;
    }
  }
  return true;
}
}  // namespace

void* FontOfItem(int item) {
  return kFonts[std::clamp(item, 0, kFontCount - 1)];
}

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

void glWrite(void* font, std::string_view text) {
  for (const char c : text) glutBitmapCharacter(font, static_cast<unsigned char>(c));
}

int TextWidth(void* font, std::string_view text) {
  // Summed glyph by glyph: glutBitmapLength would stop measuring a line at
  // a line feed, which glWrite draws as a glyph like any other byte.
  int width = 0;
  for (const char c : text) width += glutBitmapWidth(font, static_cast<unsigned char>(c));
  return width;
}

std::string TitleText(const std::string& fileName, bool fullPath) {
  std::string_view shown = fileName;
  if (!fullPath) {
    const auto separator = shown.find_last_of("/\\:");
    if (separator != std::string_view::npos) shown.remove_prefix(separator + 1);
  }
  std::string latin1;
  return Utf8ToLatin1(shown, latin1) ? latin1 : std::string(shown);
}

}  // namespace rastelo
