// Showing files in the viewer without a window: what a shown file sets in the
// viewer and the main window, stepping through the list with Next, Last and
// the keys x and y, closing, and failed loads that leave everything as it
// was.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testutil.h"
#include "tools/generators.h"
#include "viewer_fakes.h"

namespace rastelo {
namespace {

using testing::FakeViewer;
using testing::TempDir;

// `count` small STP images, each of its own size, in the fake main list.
void FillList(FakeViewer& f, const TempDir& dir, int count) {
  for (int i = 0; i < count; ++i) {
    gen::SampleShape shape;
    shape.columns = 5 + i;
    shape.rows = 4;
    shape.seed = static_cast<std::uint32_t>(i + 1);
    f.main.files.push_back(gen::GenerateStp(dir / ("image" + std::to_string(i)), shape));
  }
}

TEST(ViewerFiles, ShowingAFileSetsDataCaptionsSelectionAndFactor) {
  TempDir dir;
  FakeViewer f;
  FillList(f, dir, 3);
  f.viewer.KeyPress('w');  // a view setting that a new file keeps
  const std::uint64_t surface = f.viewer.State().SurfaceVersion;
  const int before = f.redraws;
  ASSERT_TRUE(f.Show(1));
  const ViewerState& s = f.viewer.State();
  EXPECT_EQ(s.FileName, f.main.files[1]);
  EXPECT_EQ(s.MXSize, 6);
  EXPECT_EQ(s.MYSize, 4);
  EXPECT_NE(s.SurfaceVersion, surface);  // a new surface to draw
  EXPECT_EQ(s.Faktor, 10.0f);
  EXPECT_EQ(s.OrigFaktor, 10.0f);
  EXPECT_FLOAT_EQ(s.Cube_RotationX, 307);
  EXPECT_DOUBLE_EQ(f.viewer.Controls().Value(Spin::fakset), 0.1);
  EXPECT_TRUE(f.viewer.Controls().visible);
  EXPECT_EQ(f.viewer.Controls().caption, f.main.files[1]);
  EXPECT_EQ(f.main.caption, "Rastelo - image1.stp");
  EXPECT_EQ(f.main.selected, 1);
  EXPECT_EQ(f.main.aktFile, 1);
  EXPECT_GT(f.redraws, before);
  EXPECT_TRUE(f.errors.empty());
}

TEST(ViewerFiles, CaptionShowsTheExtensionInLowerCase) {
  TempDir dir;
  FakeViewer f;
  FillList(f, dir, 1);
  const std::string upper = dir / "Scan01.STP";
  std::filesystem::rename(f.main.files[0], upper);
  f.main.files[0] = upper;
  ASSERT_TRUE(f.Show(0));
  EXPECT_EQ(f.main.caption, "Rastelo - Scan01.stp");
  EXPECT_EQ(f.viewer.Controls().caption, upper);
}

TEST(ViewerFiles, NextAndLastAreEnabledByThePlaceInTheList) {
  struct Case {
    int count, shown;
    bool next, last;
  };
  const Case cases[] = {
      {3, 0, true, false}, {3, 1, true, true}, {3, 2, false, true}, {1, 0, false, false}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " entries, showing " + std::to_string(c.shown));
    FakeViewer f;
    FillList(f, dir, c.count);
    ASSERT_TRUE(f.Show(c.shown));
    EXPECT_EQ(f.viewer.Controls().nextfile, c.next);
    EXPECT_EQ(f.viewer.Controls().lastfile, c.last);
  }
}

TEST(ViewerFiles, NextLastAndTheirKeysStepThroughTheList) {
  TempDir dir;
  FakeViewer f;
  FillList(f, dir, 3);
  ASSERT_TRUE(f.Show(0));
  f.viewer.NextFileClick();
  EXPECT_EQ(f.main.aktFile, 1);
  EXPECT_EQ(f.viewer.State().FileName, f.main.files[1]);
  f.viewer.KeyPress('x');
  EXPECT_EQ(f.main.aktFile, 2);
  EXPECT_EQ(f.main.selected, 2);
  EXPECT_EQ(f.viewer.State().MXSize, 7);
  EXPECT_FALSE(f.viewer.Controls().nextfile);

  // At the end "x" does nothing but synchronise and redraw.
  f.viewer.EditSpin(Spin::fakset, 0);  // refused: the control shows 0 until synchronised
  const int redraws = f.redraws;
  f.viewer.KeyPress('x');
  EXPECT_EQ(f.main.aktFile, 2);
  EXPECT_EQ(f.viewer.State().FileName, f.main.files[2]);
  EXPECT_DOUBLE_EQ(f.viewer.Controls().Value(Spin::fakset), 0.1);
  EXPECT_EQ(f.redraws, redraws + 1);
  f.viewer.NextFileClick();
  EXPECT_EQ(f.main.aktFile, 2);

  f.viewer.LastFileClick();
  f.viewer.KeyPress('y');
  EXPECT_EQ(f.main.aktFile, 0);
  EXPECT_FALSE(f.viewer.Controls().lastfile);
  f.viewer.KeyPress('y');
  EXPECT_EQ(f.main.aktFile, 0);
  EXPECT_EQ(f.viewer.State().FileName, f.main.files[0]);
  EXPECT_TRUE(f.errors.empty());
}

TEST(ViewerFiles, ButtonsSetByTheMainWindowAreObeyed) {
  TempDir dir;
  FakeViewer f;
  FillList(f, dir, 2);
  ASSERT_TRUE(f.Show(0));
  f.viewer.SetNextFileEnabled(false);  // e.g. the list was cleared
  f.viewer.KeyPress('x');
  EXPECT_EQ(f.main.aktFile, 0);
  f.main.files.resize(1);  // the list shrank, but the button was left enabled
  f.viewer.SetNextFileEnabled(true);
  f.viewer.NextFileClick();
  EXPECT_EQ(f.main.aktFile, 0);
  EXPECT_TRUE(f.errors.empty());
}

TEST(ViewerFiles, NoStepWhileTheMainWindowReadsFiles) {
  TempDir dir;
  FakeViewer f;
  FillList(f, dir, 3);
  ASSERT_TRUE(f.Show(1));
  f.main.busy = true;  // a conversion run lets the viewer's events through
  f.viewer.KeyPress('x');
  f.viewer.LastFileClick();
  EXPECT_EQ(f.main.aktFile, 1);
  EXPECT_EQ(f.viewer.State().FileName, f.main.files[1]);
  f.main.busy = false;  // the buttons still work once the run has ended
  f.viewer.KeyPress('x');
  EXPECT_EQ(f.main.aktFile, 2);
}

// A file that cannot be shown leaves the previous file's surface, name and
// captions as they were; its error names the file once. The place in the
// list moves on to the file that failed, so that the next step goes past
// it.
TEST(ViewerFiles, FailedLoadsLeaveThePreviousFileShownWhole) {
  struct Case {
    const char* name;
    std::string (*write)(const TempDir&);
    const char* message;  // nullptr: the reader's own error text
  };
  const Case cases[] = {
      {"no PT3 image",
       [](const TempDir& d) {
         testing::WriteFile(d / "bad.pt3", std::string(64, 'x'));
         return d / "bad.pt3";
       },
       "Cant read file"},
      {"unknown kind",
       [](const TempDir& d) {
         testing::WriteFile(d / "notes.txt", "1 2 3");
         return d / "notes.txt";
       },
       "Cant read file"},
      {"parameter file missing",
       [](const TempDir& d) {
         testing::WriteFile(d / "lonely.tf0", std::string(16, '\0'));
         return d / "lonely.tf0";
       },
       "Cant read file"},
      {"reader error",
       [](const TempDir& d) {
         testing::WriteFile(d / "broken.plt", "AFM\r\nonly two lines\r\n");
         return d / "broken.plt";
       },
       nullptr},
      {"AFM extent that is no number",
       [](const TempDir& d) {
         testing::WriteFile(d / "words.plt",
                            "a\r\nb\r\nColumns: 1\r\nRows: 1\r\nX Size: wide m\r\n"
                            "Y Size: 1E-6 m\r\nZ Size: 1E-8 m\r\n1E-9\r\n");
         return d / "words.plt";
       },
       "\" wide \" is an invalid float"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FakeViewer f;
    FillList(f, dir, 2);
    f.main.files.push_back(c.write(dir));
    ASSERT_TRUE(f.Show(1));
    const ViewerState before = f.viewer.State();
    const std::string caption = f.main.caption;
    f.viewer.KeyPress('x');

    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(f.errors[0].caption, "Error");
    if (c.message) {
      EXPECT_NE(f.errors[0].text.find(c.message), std::string::npos) << f.errors[0].text;
    }
    if (f.errors[0].text != "Cant read file") {
      EXPECT_EQ(f.errors[0].text.rfind(f.main.files[2] + ": ", 0), 0u) << f.errors[0].text;
      EXPECT_EQ(f.errors[0].text.find(f.main.files[2], 1), std::string::npos) << f.errors[0].text;
    }
    const ViewerState& s = f.viewer.State();
    EXPECT_EQ(s.FileName, before.FileName);
    EXPECT_EQ(s.MXSize, before.MXSize);
    EXPECT_EQ(s.XScale, before.XScale);
    EXPECT_EQ(s.Matrix(3, 2), before.Matrix(3, 2));
    EXPECT_EQ(s.Faktor, before.Faktor);
    EXPECT_EQ(f.viewer.Controls().caption, before.FileName);
    EXPECT_EQ(f.main.caption, caption);
    EXPECT_EQ(f.main.aktFile, 2);
    EXPECT_EQ(f.main.selected, 2);
    EXPECT_FALSE(f.viewer.Controls().nextfile);  // it was the last entry
    EXPECT_TRUE(f.viewer.Controls().lastfile);
    f.viewer.KeyPress('y');  // back to the file before it
    EXPECT_EQ(f.viewer.State().FileName, f.main.files[1]);
    EXPECT_EQ(f.main.aktFile, 1);
    EXPECT_EQ(f.errors.size(), 1u);
  }
}

// x, y, Next and Last step past a file that cannot be read, in either
// direction; each press moves on.
TEST(ViewerFiles, StepsGoPastAFileThatCannotBeRead) {
  TempDir dir;
  FakeViewer f;
  FillList(f, dir, 3);
  testing::WriteFile(dir / "bad.pt3", std::string(64, 'x'));
  f.main.files.insert(f.main.files.begin() + 1, dir / "bad.pt3");
  f.main.files.insert(f.main.files.begin() + 2, dir / "bad.pt3");  // twice in a row
  ASSERT_TRUE(f.Show(0));
  for (int press = 1; press <= 2; ++press) {
    f.viewer.KeyPress('x');
    EXPECT_EQ(f.main.aktFile, press);
    EXPECT_EQ(f.main.selected, press);
    EXPECT_EQ(f.viewer.State().FileName, f.main.files[0]);
    EXPECT_EQ(f.errors.size(), static_cast<std::size_t>(press));
  }
  f.viewer.NextFileClick();
  EXPECT_EQ(f.main.aktFile, 3);
  EXPECT_EQ(f.viewer.State().FileName, f.main.files[3]);
  f.viewer.KeyPress('y');
  f.viewer.LastFileClick();
  f.viewer.KeyPress('y');
  EXPECT_EQ(f.main.aktFile, 0);
  EXPECT_EQ(f.viewer.State().FileName, f.main.files[0]);
  EXPECT_EQ(f.errors.size(), 4u);
}

// A read locks the main window while it lets events through; closing the
// viewer among those events stops it, shows nothing and no error, and
// leaves the place in the list as it was.
TEST(ViewerFiles, ReadsLockTheMainWindowAndClosingStopsThem) {
  TempDir dir;
  FakeViewer f;
  FillList(f, dir, 1);
  gen::SampleShape shape;
  shape.records = 5000;
  f.main.files.push_back(gen::GeneratePt3(dir / "photons", shape));
  ASSERT_TRUE(f.Show(0));
  EXPECT_EQ(f.main.readsStarted, 1);
  bool lockedWhileReading = false;
  int yields = 0;
  LoadHooks hooks;
  hooks.yield = [&] {
    lockedWhileReading = f.main.Busy();
    if (++yields == 3) f.viewer.FormClose();
  };
  f.viewer.SetLoadHooks(hooks);
  f.viewer.KeyPress('x');
  EXPECT_TRUE(lockedWhileReading);
  EXPECT_EQ(yields, 3);  // stopped at once
  EXPECT_EQ(f.main.reads, 0);
  EXPECT_TRUE(f.errors.empty());
  EXPECT_FALSE(f.viewer.Controls().visible);
  EXPECT_EQ(f.viewer.State().FileName, f.main.files[0]);
  EXPECT_EQ(f.main.aktFile, 0);
  EXPECT_TRUE(f.viewer.Controls().nextfile);

  // The main window stops a read it started the same way.
  yields = 0;
  hooks.yield = [&] {
    if (++yields == 2) f.viewer.CancelRead();
  };
  f.viewer.SetLoadHooks(hooks);
  EXPECT_FALSE(f.Show(1));
  EXPECT_EQ(yields, 2);
  EXPECT_TRUE(f.errors.empty());
  EXPECT_FALSE(f.viewer.Controls().visible);
  // Nothing is left over for the next read.
  hooks.yield = nullptr;
  f.viewer.SetLoadHooks(hooks);
  EXPECT_TRUE(f.Show(1));
  EXPECT_EQ(f.viewer.State().FileName, f.main.files[1]);
}

TEST(ViewerFiles, AFailedFirstLoadShowsNothingAndKeepsAFactor) {
  TempDir dir;
  FakeViewer f;
  testing::WriteFile(dir / "bad.pt3", "");
  f.main.files = {dir / "bad.pt3"};
  EXPECT_FALSE(f.Show(0));
  EXPECT_EQ(f.errors, (std::vector<testing::ShownError>{{"Cant read file", "Error"}}));
  EXPECT_FALSE(f.viewer.Controls().visible);
  EXPECT_GT(f.viewer.State().Faktor, 0.0f);
  EXPECT_EQ(f.main.selected, -1);
}

// An image of no samples is refused by its reader: nothing is shown, and no
// matrix is sized from it.
TEST(ViewerFiles, AnImageWithoutSamplesIsReportedNotShown) {
  TempDir dir;
  FakeViewer f;
  testing::WriteFile(dir / "empty.par", "Image Size in X: 0\nImage Size in Y: 0\n");
  testing::WriteFile(dir / "empty.tf0", "");
  f.main.files = {dir / "empty.tf0"};
  EXPECT_FALSE(f.Show(0));
  ASSERT_EQ(f.errors.size(), 1u);
  EXPECT_NE(f.errors[0].text.find("empty.par"), std::string::npos) << f.errors[0].text;
  EXPECT_FALSE(f.viewer.Controls().visible);
  EXPECT_EQ(f.viewer.State().MXSize, 0);
}

TEST(ViewerFiles, CloseAndReopenRebuildsAndKeepsTheRotation) {
  TempDir dir;
  FakeViewer f;
  FillList(f, dir, 2);
  ASSERT_TRUE(f.Show(0));
  f.viewer.EditBox(Axis::Z, "100");
  f.viewer.FormClose();
  EXPECT_FALSE(f.viewer.Controls().visible);
  EXPECT_EQ(f.main.status, "Ready...");
  ASSERT_TRUE(f.Show(1));
  EXPECT_TRUE(f.viewer.Controls().visible);
  EXPECT_EQ(f.viewer.State().Cube_RotationZ, 100.0f);
}

TEST(ViewerFiles, EscAfterAFileRestoresItsFactor) {
  TempDir dir;
  FakeViewer f;
  gen::SampleShape shape;
  f.main.files = {gen::GenerateAfm(dir / "afm", shape)};
  ASSERT_TRUE(f.Show(0));
  const float faktor = f.viewer.State().Faktor;
  EXPECT_NE(faktor, 10.0f);
  EXPECT_EQ(f.viewer.State().OrigFaktor, faktor);
  EXPECT_FLOAT_EQ(static_cast<float>(1 / f.viewer.Controls().Value(Spin::fakset)), faktor);
  f.viewer.KeyPress('+');
  f.viewer.KeyPress(27);
  EXPECT_FLOAT_EQ(f.viewer.State().Faktor, faktor);
}

// A slow reader lets the GUI handle events: a key then is handled and drawn
// at once, and a second load is refused rather than mixed into the first.
TEST(ViewerFiles, EventsDuringASlowLoadAreHandledOnTheirOwn) {
  TempDir dir;
  FakeViewer f;
  FillList(f, dir, 2);
  gen::SampleShape shape;
  shape.records = 5000;
  f.main.files.push_back(gen::GeneratePt3(dir / "photons", shape));
  ASSERT_TRUE(f.Show(0));
  int yields = 0, redrawsInside = 0;
  LoadHooks hooks;
  hooks.yield = [&] {
    if (yields++ != 0) return;
    const int before = f.redraws;
    f.viewer.KeyPress('q');
    redrawsInside = f.redraws - before;
    f.main.aktFile = 0;  // the main window moved on meanwhile
    EXPECT_FALSE(f.viewer.ShowFile(f.main.files[0]));
  };
  f.viewer.SetLoadHooks(hooks);
  ASSERT_TRUE(f.Show(2));
  EXPECT_GT(yields, 0);
  EXPECT_EQ(redrawsInside, 1);
  EXPECT_FLOAT_EQ(f.viewer.State().Cube_RotationZ, 25);
  EXPECT_EQ(f.viewer.State().FileName, f.main.files[2]);
  EXPECT_EQ(f.main.aktFile, 2);  // the shown file is the entry in AktFile
  EXPECT_EQ(f.main.selected, 2);
}

}  // namespace
}  // namespace rastelo
