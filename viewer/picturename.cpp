#include "viewer/picturename.h"

#include "heightmap/errors.h"
#include "heightmap/fileidentity.h"
#include "heightmap/filename.h"
#include "readers/outputnames.h"
#include "readers/readertable.h"

namespace rastelo {

namespace {

// Whether Rastelo reads files with this lower-case extension, as an input or
// as the parameter file of one.
bool ReadExtension(std::string_view extension) {
  for (const ReaderEntry& reader : ReaderTable())
    if (reader.extension == extension || reader.format->companion == extension ||
        (reader.numbered && IsNumberedEnding(extension)))
      return true;
  return false;
}

}  // namespace

std::string ProposePictureName(const std::string& fileName) {
  const std::string picture = DerivedName(fileName, "", ".bmp");
  // A kind the viewer cannot show has no picture name of its own.
  return picture.empty() ? fileName + ".bmp" : picture;
}

std::string PictureRefusal(const std::string& target, const std::vector<std::string>& listed) {
  const std::string extension = SplitName(target).Extension;
  if (ReadExtension(extension))
    return AboutFile(
        target, "a picture is not saved under the name of a file type Rastelo reads (" + extension +
                    "); choose a name ending in .bmp");
  const std::string identity = FileIdentity(target);
  for (const std::string& file : listed)
    if (FileIdentity(file) == identity)
      return AboutFile(target,
                       "this file is in the list of files to convert; a picture never replaces it");
  return {};
}

}  // namespace rastelo
