#pragma once
// The viewer's pictures (the 3-D view as BMP and PNG) for rastelo-convert,
// drawn by a module that is loaded only when a run asks for such a picture:
// drawing needs OpenGL and EGL, which a conversion without pictures must
// neither load nor even need installed. The module lies in the library
// folder of the installation (or of the build tree), at the same place
// relative to the program.

#include <memory>
#include <string>

#include "processing/level.h"

namespace rastelo {

// What the module draws: the pictures of files at one size, from any number
// of threads at once.
class ViewPictures {
 public:
  virtual ~ViewPictures() = default;
  // Draws the viewer's first view of `file` and writes it as BMP to `bmp` and
  // as PNG to `png`; an empty name is not written. Throws as
  // SaveFilePicture does.
  virtual void Draw(const std::string& file, const std::string& bmp, const std::string& png) = 0;
};

// The module's one entry point: makes the pictures' drawing at width x
// height pixels of images levelled by `level` (of counts too with
// `levelCounts`), or throws rastelo::Error saying why it cannot draw.
using MakeViewPicturesFunction = std::unique_ptr<ViewPictures> (*)(int width, int height,
                                                                   const Levelling& level,
                                                                   bool levelCounts);
inline constexpr const char* kMakeViewPicturesSymbol = "rastelo_make_view_pictures";

// Where the module lies relative to the folder of the running program.
std::string ViewModulePath();

// Loads the module (once per program) and makes the drawing. Throws
// rastelo::Error naming the module and the loader's reason when it cannot be
// loaded, and whatever the module throws.
std::unique_ptr<ViewPictures> LoadViewPictures(int width, int height, const Levelling& level = {},
                                               bool levelCounts = false);

}  // namespace rastelo
