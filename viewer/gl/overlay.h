#pragma once
// Bitmap text over the 3-D scene: viewport queries, switching to pixel
// coordinates and back, and writing a byte string at the current raster
// position in one of the fonts of the font lists (viewer/controls.h), drawn
// as GLUT draws its bitmap fonts, with the same pixels, but without GLUT.
// Needs a current context.

#include <string>
#include <string_view>

#include "viewer/controls.h"

namespace rastelo {

// Width and height of the current viewport (its size minus its origin).
int glGetViewportWidth();
int glGetViewportHeight();

// Pixel coordinates with the origin at the bottom left of the viewport and
// no depth test; both matrices are saved and restored by glLeave2D, which
// also turns the depth test back on and leaves the modelview matrix current.
// Lighting is left as it is.
void glEnter2D();
void glLeave2D();

// Draws each byte of `text` with the font, advancing the raster position
// by each glyph's width, as glutBitmapCharacter does (byte 0 draws nothing).
void glWrite(const BitmapFont& font, std::string_view text);

}  // namespace rastelo
