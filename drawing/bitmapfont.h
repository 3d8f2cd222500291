#pragma once
// The bitmap fonts of the viewer's captions and title, as data: the glyphs of
// freeglut's seven bitmap fonts (drawing/bitmapfontdata.cpp, generated from the
// library), so that the window, the pictures drawn without a display and the
// 2-D maps all write text with the same pixels and none of them needs GLUT.
// No OpenGL here: viewer/gl/overlay draws a glyph with glBitmap exactly as
// glutBitmapCharacter does, and picture/ sets the same bits into an image.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rastelo {

// One glyph: `width` pixels wide (also how far it advances the pen) and the
// font's height tall; `rows` holds the rows bottom first, BytesPerRow() bytes
// each, the leftmost pixel in the most significant bit.
struct Glyph {
  int width = 0;
  const std::uint8_t* rows = nullptr;

  int BytesPerRow() const { return (width + 7) / 8; }
  bool Bit(int x, int rowFromBottom) const {
    return (rows[rowFromBottom * BytesPerRow() + x / 8] >> (7 - x % 8)) & 1;
  }
};

struct BitmapFont {
  int height = 0;
  // The glyph's origin in its bitmap (glBitmap's xorig, yorig): the baseline
  // lies `yorig` rows above the bitmap's bottom row.
  float xorig = 0, yorig = 0;
  std::array<std::uint32_t, 256> offsets{};  // where each byte's glyph starts
  const std::uint8_t* data = nullptr;

  // The glyph of a byte. Byte 0 has none (width 0), as in GLUT.
  Glyph Of(unsigned char byte) const {
    if (byte == 0) return {};
    return {data[offsets[byte]], data + offsets[byte] + 1};
  }
};

// A font from the table of its 256 glyphs, each its width followed by its
// rows; the offsets are found at compile time.
template <std::size_t N>
constexpr BitmapFont MakeBitmapFont(int height, float xorig, float yorig,
                                    const std::uint8_t (&glyphs)[N]) {
  BitmapFont font;
  font.height = height;
  font.xorig = xorig;
  font.yorig = yorig;
  font.data = glyphs;
  std::size_t at = 0;
  for (std::size_t byte = 0; byte < 256; ++byte) {
    if (at >= N) throw "a glyph table holds fewer than 256 glyphs";  // fails compilation
    font.offsets[byte] = static_cast<std::uint32_t>(at);
    at += 1 + static_cast<std::size_t>(height) * ((glyphs[at] + 7u) / 8u);
  }
  if (at != N) throw "a glyph table holds more than its 256 glyphs";
  return font;
}

// freeglut's fonts, named after GLUT's.
extern const BitmapFont kFixed9x15;     // GLUT_BITMAP_9_BY_15
extern const BitmapFont kFixed8x13;     // GLUT_BITMAP_8_BY_13
extern const BitmapFont kTimesRoman10;  // GLUT_BITMAP_TIMES_ROMAN_10
extern const BitmapFont kTimesRoman24;  // GLUT_BITMAP_TIMES_ROMAN_24
extern const BitmapFont kHelvetica10;   // GLUT_BITMAP_HELVETICA_10
extern const BitmapFont kHelvetica12;   // GLUT_BITMAP_HELVETICA_12
extern const BitmapFont kHelvetica18;   // GLUT_BITMAP_HELVETICA_18

// Width of `text` in pixels: the sum of its glyphs' widths (a line feed is a
// glyph like any other byte).
inline int TextWidth(const BitmapFont& font, std::string_view text) {
  int width = 0;
  for (const char c : text) width += font.Of(static_cast<unsigned char>(c)).width;
  return width;
}

// The title shown for a file: the whole path, or what follows its last
// directory or drive separator ("/", "\\" or ":"). Text that is UTF-8 made of
// Latin-1 characters only is turned into Latin-1 bytes, the encoding of the
// fonts; anything else is drawn byte by byte as it is.
std::string TitleText(const std::string& fileName, bool fullPath);

}  // namespace rastelo
