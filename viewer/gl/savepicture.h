#pragma once
// Saving what the current OpenGL context shows as a 32-bit BMP picture.

#include <string>

namespace rastelo {

// Reads the current viewport's width x height pixels from window pixel
// (0, 0) of the current read buffer and writes them to `fileName` (see
// viewer/bmp.h), opaque as the view is on screen: alpha 255. A viewport without pixels gives the
// 54-byte file of an empty picture. Throws a file error naming the file when it cannot be written;
// an existing file is then left as it was.
void SavePicture(const std::string& fileName);

}  // namespace rastelo
