// The picture that "Save as BMP" proposes for the shown file, and the names
// a picture is never saved under.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/batch.h"
#include "testutil.h"
#include "viewer/picturename.h"

namespace rastelo {
namespace {

using testing::TempDir;

// The name of rastelo-convert --bmp, beside the file: the channels of one
// measurement keep pictures of their own.
TEST(ViewerPictureName, IsThePictureNameOfTheConverter) {
  struct Case {
    const char* file;
    const char* picture;
  };
  const Case cases[] = {
      {"/data/scan1.stp", "/data/scan1.bmp"},
      {"/data/a.tf0", "/data/a.tf0.bmp"},
      {"/data/a.tb0", "/data/a.tb0.bmp"},
      {"/data/A.TLF1", "/data/A.tlf1.bmp"},
      {"/data/run.3/afm.plt", "/data/run.3/afm.bmp"},
      {"/data/scan.1.stp", "/data/scan.1.bmp"},  // up to the last "."
      {"/data/photons.pt3", "/data/photons.pt3.bmp"},
      {"/data/scan01b.dat", "/data/scan01b.dat.bmp"},
      {"scan1.stp", "scan1.bmp"},
      {"/data/lat\xE4.plt", "/data/lat\xE4.bmp"},  // the bytes of the name stay
      {"/data/notes", "/data/notes.bmp"},          // no kind of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(ProposePictureName(c.file), c.picture);
    if (!PictureName(c.file, "").empty()) {
      EXPECT_EQ(ProposePictureName(c.file), PictureName(c.file, ""));
    }
  }
}

TEST(ViewerPictureName, NeverOverAFileOfTheListOrOfATypeRasteloReads) {
  TempDir dir;
  testing::WriteFile(dir / "listed.bmp", "");
  std::filesystem::create_directory_symlink(dir.path(), dir / "link");
  const std::vector<std::string> listed = {dir / "a.plt", dir / "listed.bmp"};
  for (const std::string& target : {dir / "view.bmp", dir / "notes", dir / "view.txt"})
    EXPECT_EQ(PictureRefusal(target, listed), "") << target;
  const std::string refused[] = {
      dir / "listed.bmp",       // in the list
      dir / "link/listed.bmp",  // however it is spelt
      dir / "a.plt",            // a type Rastelo reads, in the list or not,
      dir / "other.PLT",        // in any case,
      dir / "x.tlf3",          dir / "x.stp", dir / "x.pt3", dir / "x.dat",
      dir / "x.par",  // parameter files too
      dir / "x.sca",
  };
  for (const std::string& target : refused) {
    SCOPED_TRACE(target);
    const std::string refusal = PictureRefusal(target, listed);
    EXPECT_EQ(refusal.rfind(target + ": ", 0), 0u) << refusal;  // named once, first
    EXPECT_EQ(refusal.find(target, 1), std::string::npos) << refusal;
  }
}

}  // namespace
}  // namespace rastelo
