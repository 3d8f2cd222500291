// The picture name that "Save as BMP" proposes for the shown file.

#include <gtest/gtest.h>

#include "viewer/picturename.h"

namespace rastelo {
namespace {

TEST(ViewerPictureName, FolderAndBaseNameOfTheShownFile) {
  struct Case {
    const char* file;
    const char* folder;
    const char* name;
  };
  const Case cases[] = {
      {"/data/scan1.stp", "/data/", "scan1.bmp"},
      {"/data/run.3/scan1.tf0", "/data/run.3/", "scan1.bmp"},
      {"/data/scan.1.stp", "/data/", "scan.1.bmp"},  // up to the last "."
      {"scan1.stp", "", "scan1.bmp"},
      {"/data.old/scan1", "/data.old/", "scan1.bmp"},  // the only "." is in the folder
      {"/data/.hidden", "/data/", ".hidden.bmp"},
      {"", "", ".bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const PictureProposal p = ProposePictureName(c.file);
    EXPECT_EQ(p.folder, c.folder);
    EXPECT_EQ(p.name, c.name);
  }
}

}  // namespace
}  // namespace rastelo
