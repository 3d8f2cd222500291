#include "viewer/picturename.h"

#include "heightmap/filename.h"

namespace rastelo {

PictureProposal ProposePictureName(std::string_view fileName) {
  // Positions count from 1 and are 0 when the character is absent.
  std::size_t separator = 0, dot = 0;
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    if (IsPathSeparator(fileName[i])) separator = i + 1;
    if (fileName[i] == '.') dot = i + 1;
  }
  PictureProposal proposal;
  proposal.folder = fileName.substr(0, separator);
  proposal.name = dot > separator + 1 ? fileName.substr(separator, dot - separator - 1)
                                      : fileName.substr(separator);
  proposal.name += ".bmp";
  return proposal;
}

}  // namespace rastelo
