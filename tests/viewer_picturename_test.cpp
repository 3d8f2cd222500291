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
  struct Case {
    std::string target;
    bool refused;
  };
  const Case cases[] = {
      {dir / "view.bmp", false},       {dir / "notes", false},    {dir / "view.txt", false},
      {dir / "listed.bmp", true},                                  // in the list
      {dir / "link/listed.bmp", true},                             // however it is spelt
      {dir / "a.plt", true},           {dir / "other.PLT", true},  // in any case
      {dir / "x.tlf3", true},          {dir / "x.stp", true},     {dir / "x.pt3", true},
      {dir / "x.dat", true},           {dir / "x.par", true},  // parameter files too
      {dir / "x.sca", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string refusal = PictureRefusal(c.target, listed);
    EXPECT_EQ(!refusal.empty(), c.refused) << refusal;
    if (c.refused) {
      EXPECT_EQ(refusal.rfind(c.target + ": ", 0), 0u) << refusal;  // named once, first
      EXPECT_EQ(refusal.find(c.target, 1), std::string::npos) << refusal;
    }
  }
}

}  // namespace
}  // namespace rastelo
