#pragma once
// Bitmap text over the 3-D scene: the seven GLUT fonts of the font lists,
// viewport queries, switching to pixel coordinates and back, and writing a
// byte string at the current raster position. Needs a current context and
// glutInit done once.

#include <string>
#include <string_view>

namespace rastelo {

// The fonts of the font lists' items 0..6 ("9 by 15", "8 by 13",
// "Times Roman 10", "Times Roman 24", "Helvetica 10", "Helvetica 12",
// "Helvetica 18"; viewer/controls.h names them).
inline constexpr int kFontCount = 7;

// The GLUT font of a font-list item. An item outside 0..6 (a list whose typed
// text matches no item) never reaches past the table: it is taken as the
// nearest item.
void* FontOfItem(int item);

// Width and height of the current viewport (its size minus its origin).
int glGetViewportWidth();
int glGetViewportHeight();

// Pixel coordinates with the origin at the bottom left of the viewport and
// no depth test; both matrices are saved and restored by glLeave2D, which
// also turns the depth test back on and leaves the modelview matrix current.
// Lighting is left as it is.
void glEnter2D();
void glLeave2D();

// Draws each byte of `text` with the font, advancing the raster position.
void glWrite(void* font, std::string_view text);

// Width of `text` in pixels in the font.
int TextWidth(void* font, std::string_view text);

// The title shown for a file: the whole path, or what follows its last
// directory or drive separator ("/", "\" or ":"). Text that is UTF-8 made of
// Latin-1 characters only is turned into Latin-1 bytes, the encoding of the
// bitmap fonts; anything else is drawn byte by byte as it is.
std::string TitleText(const std::string& fileName, bool fullPath);

}  // namespace rastelo
