// The viewer window on a real Qt window and Mesa's OpenGL: it opens on a
// generated file and draws the surface, its controls are built as described,
// and keys, mouse, controls and buttons change the state and the widgets
// together, each with a frame drawn before the event returns.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>
#include <map>
#include <string>

#include "picture_support.h"
#include "testutil.h"
#include "tools/generators.h"
#include "viewer/controls.h"
#include "viewer/window/surfaceview.h"
#include "viewer/window/tform2.h"
#include "viewer_fakes.h"

namespace rastelo {
namespace {

using picture::Classify;
using picture::Colour;
using testing::TempDir;

// Answers the viewer's questions without a dialog.
struct StubPrompts : ViewerPrompts {
  std::vector<std::pair<QString, QString>> errors;
  QString pictureName;  // what the "user" chooses; empty: cancel
  QString proposedFolder, proposedName;
  void ShowError(const QString& text, const QString& caption) override {
    errors.emplace_back(text, caption);
  }
  QString AskPictureName(const QString& folder, const QString& name) override {
    proposedFolder = folder;
    proposedName = name;
    return pictureName;
  }
};

std::map<Colour, int> Colours(const QImage& frame) {
  std::map<Colour, int> counts;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) {
      const QRgb p = frame.pixel(x, y);
      ++counts[Classify({qRed(p), qGreen(p), qBlue(p)})];
    }
  return counts;
}

class ViewerWindow : public ::testing::Test {
 protected:
  TempDir dir;
  testing::FakeMainWindow main;
  StubPrompts prompts;
  TForm2 form{main};

  ViewerWindow() { form.SetPrompts(prompts); }

  // `count` generated images in the main list; entry `shown` is shown.
  void ShowFrom(int count, int shown) {
    for (int i = 0; i < count; ++i) {
      gen::SampleShape shape;
      shape.columns = 60 + i;
      shape.rows = 40;
      shape.seed = static_cast<std::uint32_t>(i + 3);
      main.files.push_back(gen::GenerateStp(dir / ("hills" + std::to_string(i)), shape));
    }
    main.aktFile = shown;
    form.ShowFile(main.files[static_cast<std::size_t>(shown)]);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }

  template <typename Widget>
  Widget* Find(const char* name) {
    auto* widget = form.findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  const ViewerState& State() { return form.Controller().State(); }
};

TEST_F(ViewerWindow, OpensOnAFileAndDrawsItsSurface) {
  EXPECT_FALSE(form.isVisible());  // created hidden
  ShowFrom(1, 0);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.windowTitle().toStdString(), main.files[0]);
  EXPECT_EQ(main.caption, "Rastelo - hills0.stp");
  EXPECT_EQ(main.selected, 0);

  const QImage frame = form.View().grabFramebuffer();
  EXPECT_EQ(frame.width(), form.View().PixelWidth());
  const auto colours = Colours(frame);
  const int pixels = frame.width() * frame.height();
  // The hills show the colour scale from blue over green and yellow to red
  // in the middle of a white background.
  EXPECT_GT(colours.at(Colour::Background), pixels / 4);
  for (Colour c : {Colour::Blue, Colour::Green, Colour::Yellow, Colour::Red})
    EXPECT_GT(colours.count(c) ? colours.at(c) : 0, 50) << picture::Name(c);
  EXPECT_FALSE(State().First);  // the list was built
  EXPECT_TRUE(prompts.errors.empty());
}

// The frame drawn at once by a key is the one that reaches the screen.
TEST_F(ViewerWindow, TheScreenShowsTheFrameDrawnByAKey) {
  ShowFrom(1, 0);
  for (int i = 0; i < 30; ++i) QTest::keyClick(&form.View(), 'e');
  const QImage drawn = form.View().grabFramebuffer().convertToFormat(QImage::Format_RGB32);
  const QPoint origin = form.View().mapTo(&form, QPoint(0, 0));
  auto screen = [&] {
    return form.screen()
        ->grabWindow(form.winId(), origin.x(), origin.y(), form.View().width(),
                     form.View().height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  // The toolkit puts the frame on the screen when it gets to it; on a busy
  // machine that may take a while, but it must come.
  QImage onScreen = screen();
  for (int waited = 0; onScreen != drawn && waited < 3000; waited += 50) {
    QTest::qWait(50);
    onScreen = screen();
  }
  ASSERT_EQ(onScreen.size(), drawn.size());
  EXPECT_TRUE(onScreen == drawn);
  EXPECT_GT(Colours(onScreen)[Colour::Green], 50);
}

TEST_F(ViewerWindow, TheViewHasTheKeyboardAtStart) {
  ShowFrom(1, 0);
  form.activateWindow();
  QTest::qWait(20);
  EXPECT_EQ(form.focusWidget(), &form.View());
}

TEST_F(ViewerWindow, ATitleWiderThanTheViewIsReplacedByAWarning) {
  const std::string deep = dir / std::string(160, 'd');
  std::filesystem::create_directory(deep);
  main.files = {gen::GenerateStp(deep + "/hills", {})};
  form.ShowFile(main.files[0]);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* warning = Find<QLabel>("titelwarn");
  form.View().grabFramebuffer();
  EXPECT_EQ(warning->text(), "");  // the file name alone fits
  QTest::mouseClick(Find<QCheckBox>("fullpath"), Qt::LeftButton);
  EXPECT_EQ(warning->text(), "too long");
  QTest::mouseClick(Find<QCheckBox>("fullpath"), Qt::LeftButton);
  EXPECT_EQ(warning->text(), "");
}

// A slow read reports its progress and lets the window handle events, so the
// view can be repainted meanwhile.
TEST_F(ViewerWindow, SlowReadsReportProgressAndLetTheWindowPaint) {
  ShowFrom(1, 0);
  QSignalSpy frames(&form.View(), &SurfaceView::Painted);
  int shown = 0, yields = 0, hidden = 0;
  LoadHooks hooks;
  hooks.showProgress = [&](std::string_view, std::uint32_t) { ++shown; };
  hooks.hideProgress = [&] { ++hidden; };
  hooks.yield = [&] {
    if (yields++ == 0) {
      form.View().update();  // as an uncovered window asks for
      QApplication::processEvents();
    }
  };
  form.SetLoadHooks(hooks);
  gen::SampleShape shape;
  shape.records = 3000;
  main.files.push_back(gen::GeneratePt3(dir / "photons", shape));
  main.aktFile = 1;
  frames.clear();
  form.ShowFile(main.files[1]);
  EXPECT_GT(shown, 0);
  EXPECT_GT(yields, 0);
  EXPECT_EQ(hidden, shown);
  EXPECT_GE(frames.count(), 2);  // one while reading, one for the new file
  EXPECT_EQ(State().FileName, main.files[1]);
  EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(ViewerWindow, IsBuiltAsDescribed) {
  EXPECT_EQ(form.size(), QSize(716, 495));
  EXPECT_EQ(form.minimumSize(), QSize(500, 400));
  auto* tabs = Find<QTabWidget>("tabs");
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), "File");
  EXPECT_EQ(tabs->tabText(1), "Light");
  EXPECT_EQ(tabs->tabText(2), "Axis");
  EXPECT_EQ(tabs->currentIndex(), 0);
  for (const SpinEditControl& control : kSpinEdits) {
    auto* edit = Find<QDoubleSpinBox>(std::string(control.name).c_str());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->minimum(), control.minimum) << control.name;
    EXPECT_EQ(edit->maximum(), control.maximum) << control.name;
    EXPECT_EQ(edit->singleStep(), control.step) << control.name;
    EXPECT_EQ(edit->decimals(), control.decimals) << control.name;
    EXPECT_EQ(edit->toolTip().toStdString(), control.hint);
  }
  for (const RotationControl& control : kRotationControls) {
    auto* bar = Find<QScrollBar>(std::string(control.bar).c_str());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 3600);
    EXPECT_EQ(bar->toolTip().toStdString(), control.barHint);
  }
  EXPECT_EQ(Find<QScrollBar>("xdreh")->orientation(), Qt::Vertical);
  EXPECT_EQ(Find<QScrollBar>("xdreh")->value(), 3060);
  EXPECT_EQ(Find<QLineEdit>("ydrehbox")->text(), "180.0");
  EXPECT_EQ(Find<QComboBox>("fonttitle")->currentText(), "Helvetica 10");
  EXPECT_EQ(Find<QComboBox>("fontaxis")->currentText(), "Helvetica 18");
  EXPECT_TRUE(Find<QCheckBox>("showtitle")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("fullpath")->isChecked());
  EXPECT_EQ(Find<QWidget>("Panel1")->palette().color(QPalette::Window), QColor("#BDC1D2"));
  EXPECT_EQ(Find<QWidget>("lightpanel")->palette().color(QPalette::Window), QColor("#C8C280"));
  EXPECT_EQ(Find<QPushButton>("savebmp")->text(), "Save as BMP");
}

TEST_F(ViewerWindow, KeysChangeStateAndWidgetsAndDrawAtOnce) {
  ShowFrom(1, 0);
  QSignalSpy frames(&form.View(), &SurfaceView::Painted);
  const QImage before = form.View().grabFramebuffer();
  frames.clear();
  QTest::keyClick(&form.View(), 'w');
  EXPECT_EQ(frames.count(), 1);  // drawn before the key returned
  EXPECT_EQ(State().Cube_RotationX, 307.0f);
  EXPECT_EQ(Find<QScrollBar>("xdreh")->value(), 3070);
  EXPECT_EQ(Find<QLineEdit>("xdrehbox")->text(), "307.0");
  EXPECT_EQ(Find<QDoubleSpinBox>("zmove")->text(), "-2.10");
  for (int i = 0; i < 20; ++i) QTest::keyClick(&form.View(), 'q');
  EXPECT_EQ(Find<QScrollBar>("zdreh")->value(), 440);
  const QImage turned = form.View().grabFramebuffer();
  EXPECT_NE(turned, before);

  QTest::keyClick(&form.View(), '+');
  EXPECT_EQ(State().Faktor, 5.0f);
  EXPECT_EQ(Find<QDoubleSpinBox>("fakset")->text(), "0.200");
  QTest::keyClick(&form.View(), Qt::Key_Escape);
  EXPECT_EQ(State().Cube_RotationZ, 24.0f);
  EXPECT_EQ(State().Faktor, 10.0f);
  EXPECT_EQ(Find<QScrollBar>("zdreh")->value(), 240);
  EXPECT_EQ(form.View().grabFramebuffer(), before);
}

TEST_F(ViewerWindow, ControlsChangeTheStateAndEachOther) {
  ShowFrom(1, 0);
  QSignalSpy frames(&form.View(), &SurfaceView::Painted);
  Find<QScrollBar>("zdreh")->setValue(1000);  // as a drag of the bar does
  EXPECT_EQ(State().Cube_RotationZ, 100.0f);
  EXPECT_EQ(Find<QLineEdit>("zdrehbox")->text(), "100.0");
  EXPECT_EQ(frames.count(), 1);

  QLineEdit* box = Find<QLineEdit>("xdrehbox");
  box->selectAll();
  QTest::keyClicks(box, "3");
  EXPECT_EQ(Find<QScrollBar>("xdreh")->value(), 30);
  EXPECT_EQ(box->text(), "3.0");
  box->selectAll();
  QTest::keyClicks(box, "x");  // no number: restored from the bar
  EXPECT_EQ(box->text(), "3");
  EXPECT_EQ(State().Cube_RotationX, 3.0f);

  Find<QDoubleSpinBox>("lighta")->setValue(0.5);
  EXPECT_EQ(State().Amb[2], 0.5f);
  Find<QDoubleSpinBox>("lighty")->setValue(1.25);
  EXPECT_EQ(State().Pos[2], 1.25f);
  Find<QDoubleSpinBox>("fakset")->setValue(0.25);
  EXPECT_EQ(State().Faktor, 4.0f);
  Find<QDoubleSpinBox>("fakset")->setValue(0);  // refused: the factor stays
  EXPECT_EQ(State().Faktor, 4.0f);

  QTest::mouseClick(Find<QCheckBox>("showtitle"), Qt::LeftButton);
  EXPECT_FALSE(form.Controller().Controls().showtitle);
  EXPECT_FALSE(Find<QComboBox>("fonttitle")->isEnabled());
  EXPECT_FALSE(Find<QCheckBox>("fullpath")->isEnabled());
  Find<QComboBox>("fontaxis")->setCurrentIndex(2);
  EXPECT_EQ(form.Controller().Controls().fontaxis, 2);
}

TEST_F(ViewerWindow, MouseDragTurnsAndWheelMoves) {
  ShowFrom(1, 0);
  SurfaceView& view = form.View();
  picture::DragWithLeftButton(view, {100, 100}, {120, 90});
  EXPECT_FLOAT_EQ(State().Cube_RotationZ, 34.0f);
  EXPECT_FLOAT_EQ(State().Cube_RotationX, 301.0f);
  EXPECT_EQ(Find<QScrollBar>("zdreh")->value(), 340);
  picture::SendMouse(view, QEvent::MouseMove, {200, 200},
                     Qt::NoButton);  // no button: nothing turns
  EXPECT_FLOAT_EQ(State().Cube_RotationZ, 34.0f);

  QWheelEvent wheel({100, 100}, view.mapToGlobal(QPointF(100, 100)), {}, {0, 120}, Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&view, &wheel);
  EXPECT_FLOAT_EQ(State().ZPos, -2.0f);
  EXPECT_EQ(Find<QDoubleSpinBox>("zmove")->text(), "-2.00");
}

TEST_F(ViewerWindow, NextAndLastButtonsStepThroughTheList) {
  ShowFrom(3, 0);
  auto* next = Find<QPushButton>("nextfile");
  auto* last = Find<QPushButton>("lastfile");
  EXPECT_TRUE(next->isEnabled());
  EXPECT_FALSE(last->isEnabled());
  const QPoint place = form.pos();
  QTest::mouseClick(next, Qt::LeftButton);
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(main.aktFile, 2);
  EXPECT_EQ(State().FileName, main.files[2]);
  EXPECT_EQ(form.windowTitle().toStdString(), main.files[2]);
  EXPECT_FALSE(next->isEnabled());
  EXPECT_TRUE(last->isEnabled());
  EXPECT_EQ(form.pos(), place);  // the window stays where it is
  QTest::keyClick(&form.View(), 'y');
  EXPECT_EQ(main.aktFile, 1);
  EXPECT_EQ(main.selected, 1);
}

TEST_F(ViewerWindow, AFileThatCannotBeShownLeavesTheViewAsItWas) {
  ShowFrom(1, 0);
  const QImage before = form.View().grabFramebuffer();
  testing::WriteFile(dir / "broken.pt3", "not photons");
  main.files.push_back(dir / "broken.pt3");
  main.aktFile = 1;
  form.ShowFile(main.files[1]);
  ASSERT_EQ(prompts.errors.size(), 1u);
  EXPECT_EQ(prompts.errors[0].first, "Cant read file");
  EXPECT_EQ(prompts.errors[0].second, "Error");
  EXPECT_EQ(form.windowTitle().toStdString(), main.files[0]);
  EXPECT_EQ(main.caption, "Rastelo - hills0.stp");
  EXPECT_EQ(form.View().grabFramebuffer(), before);
}

TEST_F(ViewerWindow, ClosingHidesAndKeepsTheStateForTheNextFile) {
  ShowFrom(2, 0);
  QTest::keyClick(&form.View(), 'a');
  form.close();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(main.status, "Ready...");
  EXPECT_TRUE(State().First);
  main.aktFile = 1;
  form.ShowFile(main.files[1]);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(State().Cube_RotationY, 181.0f);
  const auto colours = Colours(form.View().grabFramebuffer());
  EXPECT_GT(colours.count(Colour::Green) ? colours.at(Colour::Green) : 0, 50);
}

TEST_F(ViewerWindow, SaveAsBmpWritesTheViewUnderTheChosenName) {
  ShowFrom(1, 0);
  QTest::mouseClick(Find<QPushButton>("savebmp"), Qt::LeftButton);  // cancelled
  EXPECT_EQ(prompts.proposedName, "hills0.bmp");
  EXPECT_EQ(prompts.proposedFolder.toStdString(), dir.path().string() + "/");
  prompts.pictureName = QString::fromStdString(dir / "view.bmp");
  QTest::mouseClick(Find<QPushButton>("savebmp"), Qt::LeftButton);
  const picture::Picture saved = picture::ReadPicture(dir / "view.bmp");
  EXPECT_EQ(saved.width, form.View().PixelWidth());
  EXPECT_EQ(saved.height, form.View().PixelHeight());
  EXPECT_GT(picture::Count(saved, Colour::Green), 50);

  prompts.pictureName = QString::fromStdString(dir / "no such folder/view.bmp");
  QTest::mouseClick(Find<QPushButton>("savebmp"), Qt::LeftButton);
  ASSERT_EQ(prompts.errors.size(), 1u);
  EXPECT_EQ(prompts.errors[0].second, "Error");
}

}  // namespace
}  // namespace rastelo

int main(int argc, char** argv) {
  return rastelo::picture::RunPictureTests(argc, argv);
}
