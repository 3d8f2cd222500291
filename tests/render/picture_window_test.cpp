// Pictures saved through the viewer window itself: files of simple shapes
// opened as a double click would, changed with keys, the mouse and the
// controls, and saved with "Save as BMP" (the dialog answered by a stub).
// The checks are what a person would look for, with tolerances.
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <string>

#include "dialog_fakes.h"
#include "picture_files.h"
#include "viewer/window/surfaceview.h"
#include "viewer/window/tform2.h"
#include "viewer_fakes.h"

namespace rastelo::picture {
namespace {

using testing::ScriptedDialogs;
using testing::TempDir;

class WindowPictures : public ::testing::Test {
 protected:
  TempDir dir;
  testing::FakeMainWindow main;
  ScriptedDialogs dialogs;
  TForm2 form{main};
  int saved = 0;

  WindowPictures() { form.SetDialogs(dialogs); }

  void Show(const std::string& file) {
    main.files.push_back(file);
    main.aktFile = static_cast<int>(main.files.size()) - 1;
    form.ShowFile(file);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
  }

  template <typename Widget>
  Widget* Find(const char* name) {
    auto* widget = form.findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // "Save as BMP", answered with a new name, and the picture read back.
  Picture Save() {
    const std::string name = dir / ("view" + std::to_string(saved++) + ".bmp");
    dialogs.savesToChoose = {name};
    QTest::mouseClick(Find<QPushButton>("savebmp"), Qt::LeftButton);
    return ReadPicture(name);
  }

  // Straight down on the surface, through the rotation bars.
  void LookFromAbove() {
    Find<QScrollBar>("xdreh")->setValue(0);
    Find<QScrollBar>("zdreh")->setValue(0);
  }

  const ViewerState& State() { return form.Controller().State(); }
};

TEST_F(WindowPictures, TiltedPlaneRunsFromBlueToWhiteAsItRises) {
  Show(WriteShape(dir / "plane.stp", 80, 60, [](auto column, auto) { return Plane(column, 80); }));
  LookFromAbove();
  const Picture p = Save();
  EXPECT_EQ(p.width, form.View().PixelWidth());
  EXPECT_EQ(p.height, form.View().PixelHeight());
  EXPECT_EQ(Names(ScaleColoursAlongRow(p, p.height / 2)), "blue green yellow red white ");
}

TEST_F(WindowPictures, SingleBumpIsWhiteOnTopAndBlueAround) {
  Show(WriteShape(dir / "bump.stp", 101, 101, [](auto c, auto r) { return Bump(c, r, 101); }));
  LookFromAbove();
  const Picture p = Save();
  EXPECT_EQ(Name(Classify(p.At(p.width / 2, p.height / 2))), std::string("white"));
  for (auto [dx, dy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}})
    EXPECT_EQ(Name(Classify(p.At(p.width / 2 + dx * 60, p.height / 2 + dy * 60))),
              std::string("blue"));
  for (Colour c : {Colour::Green, Colour::Yellow, Colour::Red}) EXPECT_GT(Count(p, c), 100);
}

TEST_F(WindowPictures, FlatImageAndOneColumnStripShowWithoutError) {
  struct Case {
    const char* name;
    std::int32_t columns, rows;
    bool surface;  // a strip of one column has walls and a plate only
  };
  for (const Case c : {Case{"flat.stp", 50, 50, true}, Case{"strip.stp", 1, 60, false}}) {
    SCOPED_TRACE(c.name);
    Show(WriteShape(dir / c.name, c.columns, c.rows, [](auto, auto) { return 0.25; }));
    const Picture p = Save();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(Count(p, Colour::Blue) > 2000, c.surface);
    for (Colour colour : {Colour::Green, Colour::Yellow, Colour::Red})
      EXPECT_EQ(Count(p, colour), 0) << Name(colour);
    EXPECT_GT(
        Count(p, 0, 0, p.width, p.height, [](Rgb x) { return Classify(x) != Colour::Background; }),
        3000);
  }
}

int PurpleInTitleLine(const Picture& p) {
  return Count(p, 0, 0, p.width, 40, [](Rgb c) { return Classify(c) == Colour::Purple; });
}

TEST_F(WindowPictures, TitleAndCaptionsAreDrawnAndShowTitleRemovesTheTitle) {
  Show(WriteShape(dir / "plane.stp", 40, 40, [](auto column, auto) { return Plane(column, 40); }));
  const Picture with = Save();
  EXPECT_GT(PurpleInTitleLine(with), 30);
  EXPECT_GT(Count(with, Colour::Dark), 300) << "captions";

  QTest::mouseClick(Find<QCheckBox>("showtitle"), Qt::LeftButton);
  const Picture without = Save();
  EXPECT_EQ(PurpleInTitleLine(without), 0);
  EXPECT_GT(Count(without, Colour::Dark), 300) << "captions stay";
}

TEST_F(WindowPictures, TitleWiderThanTheViewBringsUpTooLong) {
  // A deep folder, shown with "fullpath" ticked.
  std::string folder = dir.path().string();
  for (int i = 0; i < 8; ++i) folder += "/a_rather_long_folder_name_" + std::to_string(i);
  std::filesystem::create_directories(folder);
  Show(WriteShape(folder + "/plane.stp", 30, 30, [](auto c, auto) { return Plane(c, 30); }));
  auto* warning = Find<QLabel>("titelwarn");
  EXPECT_EQ(warning->text(), "");
  EXPECT_GT(PurpleInTitleLine(Save()), 30);

  QTest::mouseClick(Find<QCheckBox>("fullpath"), Qt::LeftButton);
  EXPECT_EQ(warning->text(), "too long");
  EXPECT_EQ(PurpleInTitleLine(Save()), 0);
}

TEST_F(WindowPictures, KeysAndDragsTurnThePicture) {
  Show(WriteShape(dir / "bump.stp", 60, 60, [](auto c, auto r) { return Bump(c, r, 60); }));
  const Picture before = Save();
  for (int i = 0; i < 10; ++i) QTest::keyClick(&form.View(), 'q');
  const Picture byKeys = Save();
  EXPECT_GT(Differing(before, byKeys), 2000);

  SurfaceView& view = form.View();
  DragWithLeftButton(view, {100, 100}, {100, 130});
  EXPECT_GT(Differing(byKeys, Save()), 2000);

  QTest::keyClick(&form.View(), Qt::Key_Escape);  // the first view again
  EXPECT_EQ(Differing(before, Save()), 0);
}

TEST_F(WindowPictures, ShowLightAddsTheMarker) {
  Show(WriteShape(dir / "bump.stp", 60, 60, [](auto c, auto r) { return Bump(c, r, 60); }));
  const Picture without = Save();
  QTest::mouseClick(Find<QCheckBox>("showlight"), Qt::LeftButton);
  const Picture with = Save();
  const int changed = Differing(without, with);
  EXPECT_GT(changed, 15);
  EXPECT_LT(changed, 2000) << "more than a small marker changed";
}

TEST_F(WindowPictures, LargeImageTurnsCoarseButRestsAndSavesInFull) {
  constexpr std::int32_t kSide = 1024;
  Show(WriteShape(dir / "large.stp", kSide, kSide,
                  [](auto c, auto r) { return Bump(c, r, kSide); }));
  // A coarse picture at once; the full surface replaces it on its own.
  EXPECT_FALSE(form.View().ShowsFullSurface());
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.View().ShowsFullSurface(); }, 20000));
  const QImage fullFrame = form.View().ShownFrame();
  const Picture full = Save();

  // Saved right after turning there and back: the full surface all the same.
  QTest::keyClick(&form.View(), 'q');
  QTest::keyClick(&form.View(), 'e');
  EXPECT_EQ(Differing(full, Save()), 0) << "a saved picture is always the full surface";

  // The frame drawn at once while turning is a coarse surface ...
  QTest::keyClick(&form.View(), 'q');
  QTest::keyClick(&form.View(), 'e');
  EXPECT_FALSE(form.View().ShowsFullSurface()) << "no coarse frame while turning";
  EXPECT_NE(form.View().ShownFrame(), fullFrame);
  // ... and once the input rests, the full surface comes back on its own.
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.View().ShownFrame() == fullFrame; }, 20000));
}

// A new file, or closing the window, while a large surface is still being
// prepared: the preparation of the old one stops, and the new one is drawn
// in full in its turn.
TEST_F(WindowPictures, AnotherFileOrClosingWhileALargeSurfaceIsPrepared) {
  constexpr std::int32_t kSide = 1024;
  const std::string large =
      WriteShape(dir / "large.stp", kSide, kSide, [](auto c, auto r) { return Bump(c, r, kSide); });
  const std::string plane =
      WriteShape(dir / "plane.stp", 80, 60, [](auto column, auto) { return Plane(column, 80); });
  Show(large);
  main.files.push_back(plane);
  main.aktFile = 1;
  form.ShowFile(plane);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.View().ShowsFullSurface(); }, 20000));
  EXPECT_EQ(State().MXSize, 80);
  EXPECT_EQ(form.View().ShownPoints(), 80 * 60);

  main.aktFile = 0;
  form.ShowFile(large);
  QTest::qWait(1);
  form.close();
  EXPECT_FALSE(form.View().ShowsFullSurface());
  form.ShowFile(large);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.View().ShowsFullSurface(); }, 20000));
  EXPECT_EQ(form.View().ShownPoints(), std::int64_t{kSide} * kSide);
}

// A saved file whose header does not fit its size fails the test that reads
// it, with what is wrong, instead of ending the test program.
TEST(PictureReading, AHeaderThatDoesNotFitTheFileFailsCleanly) {
  TempDir dir;
  std::string bytes(54 + 2 * 2 * 4, '\0');
  bytes[0] = 'B';
  bytes[1] = 'M';
  const auto put = [&](std::size_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(18, 2);
  put(22, 2);
  testing::WriteFile(dir / "right.bmp", bytes);
  const Picture right = ReadPicture(dir / "right.bmp");
  EXPECT_EQ(right.At(1, 1), (Rgb{0, 0, 0}));
  EXPECT_THROW(right.At(2, 0), std::out_of_range);
  put(18, 582);  // as wide as a view, with the pixels of 2 x 2
  testing::WriteFile(dir / "wrong.bmp", bytes);
  EXPECT_THROW(ReadPicture(dir / "wrong.bmp"), std::runtime_error);
  put(18, -2);
  testing::WriteFile(dir / "negative.bmp", bytes);
  EXPECT_THROW(ReadPicture(dir / "negative.bmp"), std::runtime_error);
  EXPECT_THROW(ReadPicture(dir / "missing.bmp"), std::runtime_error);
}

}  // namespace
}  // namespace rastelo::picture

int main(int argc, char** argv) {
  return rastelo::picture::RunPictureTests(argc, argv);
}
