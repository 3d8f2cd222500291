#pragma once
// The name the "Save as BMP" dialog proposes for a picture of the shown file:
// the file's folder, and its base name with ".bmp".

#include <string>
#include <string_view>

namespace rastelo {

struct PictureProposal {
  std::string folder;  // with its trailing separator; empty when the name has none
  std::string name;    // base name without extension + ".bmp"
};

// The base name is what lies between the last separator and the last ".".
// A file name without such a base (no extension, or only a leading ".")
// is taken whole, rather than proposing the hidden name ".bmp".
PictureProposal ProposePictureName(std::string_view fileName);

}  // namespace rastelo
