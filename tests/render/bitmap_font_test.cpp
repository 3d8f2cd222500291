// The viewer's fonts drawn without GLUT give GLUT's own pixels: every glyph
// of every font of the font lists, drawn by glWrite and by
// glutBitmapCharacter at the same raster position, and the text widths
// measured both ways. GLUT is initialised here (on the test's display) only
// to be the yardstick; the context is an offscreen view.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "viewer/controls.h"
#include "viewer/gl/offscreen.h"
#include "viewer/gl/overlay.h"

namespace rastelo {
namespace {

void* GlutFont(std::size_t item) {
  void* const fonts[] = {GLUT_BITMAP_9_BY_15,        GLUT_BITMAP_8_BY_13,
                         GLUT_BITMAP_TIMES_ROMAN_10, GLUT_BITMAP_TIMES_ROMAN_24,
                         GLUT_BITMAP_HELVETICA_10,   GLUT_BITMAP_HELVETICA_12,
                         GLUT_BITMAP_HELVETICA_18};
  static_assert(std::size(fonts) == kFontCount);
  return fonts[item];
}

constexpr int kWidth = 4096, kHeight = 40;

// The view after drawing all bytes 1..255 in one line from (2, 12).
template <typename Draw>
std::vector<std::uint8_t> Drawn(Draw draw) {
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnter2D();
  glColor3f(0, 0, 0);
  glRasterPos2f(2, 12);
  for (int byte = 1; byte < 256; ++byte) draw(static_cast<unsigned char>(byte));
  glLeave2D();
  glFinish();
  std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

TEST(BitmapFonts, EveryGlyphHasGlutsPixelsAndWidth) {
  OffscreenView view(kWidth, kHeight);
  view.MakeCurrent();
  glDisable(GL_LIGHTING);
  for (std::size_t item = 0; item < kFontCount; ++item) {
    SCOPED_TRACE(kFontNames[item]);
    const BitmapFont& font = FontOfItem(static_cast<int>(item));
    void* const glut = GlutFont(item);
    const auto ours = Drawn([&](unsigned char byte) {
      glWrite(font, std::string_view(reinterpret_cast<const char*>(&byte), 1));
    });
    const auto theirs = Drawn([&](unsigned char byte) { glutBitmapCharacter(glut, byte); });
    EXPECT_TRUE(ours == theirs) << "the glyphs differ from GLUT's";
    std::size_t ink = 0;
    for (std::size_t i = 0; i < ours.size(); i += 4) ink += ours[i] == 0;
    EXPECT_GT(ink, 500u) << "nothing was drawn";
    for (int byte = 0; byte < 256; ++byte) {
      const char c = static_cast<char>(byte);
      EXPECT_EQ(TextWidth(font, std::string_view(&c, 1)), glutBitmapWidth(glut, byte)) << byte;
    }
    EXPECT_EQ(font.height, glutBitmapHeight(glut));
  }
  view.Release();
}

}  // namespace
}  // namespace rastelo

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
