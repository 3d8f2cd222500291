// The viewer's Level list: a choice redraws the shown file levelled at once,
// stays when stepping to the next and the last file, and the Z caption
// names the range shown.

#include <gtest/gtest.h>

#include <string>

#include "testutil.h"
#include "tools/generators.h"
#include "viewer_fakes.h"

namespace rastelo {
namespace {

using testing::FakeViewer;
using testing::TempDir;

// The Z caption's number, in nanometres.
double Nanometres(const std::string& caption) {
  const double value = std::stod(caption);
  return caption.find("nm") != std::string::npos   ? value
         : caption.find("pm") != std::string::npos ? value / 1000
                                                   : value * 1000;
}

TEST(ViewerLevel, ChoiceRedrawsAtOnceAndStaysWhenStepping) {
  TempDir dir;
  FakeViewer f;
  for (int i = 0; i < 2; ++i) {
    gen::SampleShape shape;
    shape.columns = 128;
    shape.rows = 96;
    shape.seed = static_cast<std::uint32_t>(i + 1);
    f.main.files.push_back(gen::GenerateMolecules(dir / ("mol" + std::to_string(i)), shape));
  }
  ASSERT_TRUE(f.Show(0));
  const ViewerState& s = f.viewer.State();
  const double raw = Nanometres(s.ZScale);
  EXPECT_GT(raw, 15);  // the tilt
  EXPECT_EQ(f.viewer.Controls().level, 0);

  const std::uint64_t surface = s.SurfaceVersion;
  const int redraws = f.redraws;
  f.viewer.SetLevel(3);  // the recipe
  EXPECT_EQ(f.viewer.Controls().level, 3);
  EXPECT_NE(s.SurfaceVersion, surface);
  EXPECT_GT(f.redraws, redraws);
  EXPECT_EQ(s.FileName, f.main.files[0]);
  const double levelled = Nanometres(s.ZScale);
  EXPECT_GT(levelled, 1.5);  // the molecules of about 2 nm and the noise
  EXPECT_LT(levelled, 4);

  f.viewer.KeyPress('x');  // the next file, levelled too
  EXPECT_EQ(s.FileName, f.main.files[1]);
  EXPECT_LT(Nanometres(s.ZScale), 4);
  f.viewer.KeyPress('y');
  EXPECT_EQ(s.FileName, f.main.files[0]);
  EXPECT_EQ(Nanometres(s.ZScale), levelled);

  f.viewer.SetLevel(0);
  EXPECT_EQ(Nanometres(s.ZScale), raw);
  f.viewer.SetLevel(99);  // past the list: its last item
  EXPECT_EQ(f.viewer.Controls().level, static_cast<int>(kLevelChoices.size()) - 1);
  EXPECT_TRUE(f.errors.empty());
}

// After a step to a file that cannot be read, the file before it stays on
// the screen while the place in the list is the failed file: a new choice
// redraws the file shown, and the place and the buttons stay, so that the
// next step still goes past the failed file.
TEST(ViewerLevel, ChoiceRedrawsTheFileShownAfterOneThatFailed) {
  TempDir dir;
  FakeViewer f;
  for (int i = 0; i < 2; ++i) {
    gen::SampleShape shape;
    shape.columns = 96;
    shape.rows = 64;
    shape.seed = static_cast<std::uint32_t>(i + 1);
    f.main.files.push_back(gen::GenerateMolecules(dir / ("mol" + std::to_string(i)), shape));
  }
  testing::WriteFile(dir / "bad.pt3", std::string(64, 'x'));
  f.main.files.insert(f.main.files.begin() + 1, dir / "bad.pt3");
  ASSERT_TRUE(f.Show(0));
  const ViewerState& s = f.viewer.State();
  const double raw = Nanometres(s.ZScale);
  f.viewer.KeyPress('x');
  ASSERT_EQ(f.errors.size(), 1u);
  ASSERT_EQ(s.FileName, f.main.files[0]);
  ASSERT_EQ(f.main.aktFile, 1);

  const std::uint64_t surface = s.SurfaceVersion;
  f.viewer.SetLevel(3);  // the recipe
  EXPECT_NE(s.SurfaceVersion, surface);
  EXPECT_EQ(s.FileName, f.main.files[0]);
  EXPECT_LT(Nanometres(s.ZScale), raw / 4);  // the caption of what is shown
  EXPECT_EQ(f.main.aktFile, 1);
  EXPECT_EQ(f.main.selected, 1);
  EXPECT_TRUE(f.viewer.Controls().nextfile);
  EXPECT_TRUE(f.viewer.Controls().lastfile);
  EXPECT_EQ(f.errors.size(), 1u);  // the shown file read again, no error

  f.viewer.KeyPress('x');  // past the failed file, levelled
  EXPECT_EQ(s.FileName, f.main.files[2]);
  EXPECT_LT(Nanometres(s.ZScale), 4);
}

}  // namespace
}  // namespace rastelo
