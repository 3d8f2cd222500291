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
#include <deque>
#include <filesystem>
#include <map>
#include <string>

#include "dialog_fakes.h"
#include "picture_support.h"
#include "qtglue/text.h"
#include "testutil.h"
#include "tools/generators.h"
#include "viewer/controls.h"
#include "viewer/viewlayout.h"
#include "viewer/window/calibrationdialog.h"
#include "viewer/window/surfaceview.h"
#include "viewer/window/tform2.h"
#include "viewer_fakes.h"

namespace rastelo {
namespace {

using picture::Classify;
using picture::Colour;
using testing::ScriptedDialogs;
using testing::TempDir;

// How long a test waits for the toolkit to show what it must show: a
// loaded machine (a whole test suite in parallel) may take seconds, and the
// condition is what counts, not the time.
constexpr int kPatienceMs = 60000;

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
  ScriptedDialogs dialogs;
  TForm2 form{main};

  ViewerWindow() { form.SetDialogs(dialogs); }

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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kPatienceMs));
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

  const QImage frame = form.View().ShownFrame();
  EXPECT_EQ(frame.width(), form.View().PixelWidth());
  const auto colours = Colours(frame);
  const int pixels = frame.width() * frame.height();
  // The hills show the colour scale from blue over green and yellow to red
  // in the middle of a white background.
  EXPECT_GT(colours.at(Colour::Background), pixels / 4);
  for (Colour c : {Colour::Blue, Colour::Green, Colour::Yellow, Colour::Red})
    EXPECT_GT(colours.count(c) ? colours.at(c) : 0, 50) << picture::Name(c);
  EXPECT_TRUE(form.View().ShowsFullSurface());
  EXPECT_TRUE(dialogs.messages.empty());
}

// A key draws a frame at once, and the frame the view shows is the one
// that reaches the screen.
TEST_F(ViewerWindow, TheScreenShowsTheFrameDrawnByAKey) {
  ShowFrom(1, 0);
  const QImage before = form.View().ShownFrame().convertToFormat(QImage::Format_RGB32);
  for (int i = 0; i < 30; ++i) QTest::keyClick(&form.View(), 'e');
  const QImage drawn = form.View().ShownFrame().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(drawn != before);
  const QPoint origin = form.View().mapTo(&form, QPoint(0, 0));
  auto screen = [&] {
    return form.screen()
        ->grabWindow(form.winId(), origin.x(), origin.y(), form.View().width(),
                     form.View().height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  // The toolkit puts the frame on the screen when it gets to it; on a busy
  // machine that may take a while, but it must come. A view that drew the
  // key's frame from a coarser level (a slow frame while moving) follows it
  // with the full surface once at rest: the screen then shows that one.
  QImage onScreen;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        onScreen = screen();
        return onScreen == form.View().ShownFrame().convertToFormat(QImage::Format_RGB32);
      },
      kPatienceMs));
  ASSERT_EQ(onScreen.size(), drawn.size());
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
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kPatienceMs));
  auto* warning = Find<QLabel>("titelwarn");
  form.View().ShownFrame();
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
  EXPECT_GE(frames.count(), 1);  // while reading
  // The new file's first frame follows at the next turn of the event loop.
  const int whileReading = frames.count();
  EXPECT_TRUE(QTest::qWaitFor([&] { return frames.count() > whileReading; }, 5000));
  EXPECT_EQ(State().FileName, main.files[1]);
  EXPECT_TRUE(dialogs.messages.empty());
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
  const QImage before = form.View().ShownFrame();
  frames.clear();
  QTest::keyClick(&form.View(), 'w');
  EXPECT_EQ(frames.count(), 1);  // drawn before the key returned
  EXPECT_EQ(State().Cube_RotationX, 307.0f);
  EXPECT_EQ(Find<QScrollBar>("xdreh")->value(), 3070);
  EXPECT_EQ(Find<QLineEdit>("xdrehbox")->text(), "307.0");
  EXPECT_EQ(Find<QDoubleSpinBox>("zmove")->text(), "-2.10");
  for (int i = 0; i < 20; ++i) QTest::keyClick(&form.View(), 'q');
  EXPECT_EQ(Find<QScrollBar>("zdreh")->value(), 440);
  const QImage turned = form.View().ShownFrame();
  EXPECT_NE(turned, before);

  QTest::keyClick(&form.View(), '+');
  EXPECT_EQ(State().Faktor, 5.0f);
  EXPECT_EQ(Find<QDoubleSpinBox>("fakset")->text(), "0.200");
  QTest::keyClick(&form.View(), Qt::Key_Escape);
  EXPECT_EQ(State().Cube_RotationZ, 24.0f);
  EXPECT_EQ(State().Faktor, 10.0f);
  EXPECT_EQ(Find<QScrollBar>("zdreh")->value(), 240);
  EXPECT_EQ(form.View().ShownFrame(), before);
}

TEST_F(ViewerWindow, ControlsChangeTheStateAndEachOther) {
  ShowFrom(1, 0);
  QSignalSpy frames(&form.View(), &SurfaceView::Painted);
  Find<QScrollBar>("zdreh")->setValue(1000);  // as a drag of the bar does
  EXPECT_EQ(State().Cube_RotationZ, 100.0f);
  EXPECT_EQ(Find<QLineEdit>("zdrehbox")->text(), "100.0");
  EXPECT_EQ(frames.count(), 1);

  QLineEdit* box = Find<QLineEdit>("xdrehbox");
  box->setFocus();
  box->selectAll();
  QTest::keyClicks(box, "3");
  EXPECT_EQ(Find<QScrollBar>("xdreh")->value(), 30);
  QTest::keyClick(box, Qt::Key_Return);  // editing ends: the box's own format
  EXPECT_EQ(box->text(), "3.0");
  box->selectAll();
  QTest::keyClicks(box, "x");
  EXPECT_EQ(box->text(), "x");
  QTest::keyClick(box, Qt::Key_Return);  // no number: restored from the bar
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
  const QImage before = form.View().ShownFrame();
  testing::WriteFile(dir / "broken.pt3", "not photons");
  main.files.push_back(dir / "broken.pt3");
  main.aktFile = 1;
  form.ShowFile(main.files[1]);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Cant read file");
  EXPECT_EQ(dialogs.messages[0].caption, "Error");
  EXPECT_EQ(form.windowTitle().toStdString(), main.files[0]);
  EXPECT_EQ(main.caption, "Rastelo - hills0.stp");
  EXPECT_EQ(form.View().ShownFrame(), before);
}

TEST_F(ViewerWindow, ClosingHidesAndKeepsTheStateForTheNextFile) {
  ShowFrom(2, 0);
  QTest::keyClick(&form.View(), 'a');
  form.close();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(main.status, "Ready...");
  EXPECT_FALSE(form.View().ShowsFullSurface());  // its buffers are freed
  main.aktFile = 1;
  form.ShowFile(main.files[1]);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kPatienceMs));
  EXPECT_EQ(State().Cube_RotationY, 181.0f);
  const auto colours = Colours(form.View().ShownFrame());
  EXPECT_GT(colours.count(Colour::Green) ? colours.at(Colour::Green) : 0, 50);
}

TEST_F(ViewerWindow, SaveAsBmpWritesTheViewUnderTheChosenName) {
  ShowFrom(1, 0);
  QTest::mouseClick(Find<QPushButton>("savebmp"), Qt::LeftButton);  // cancelled
  ASSERT_EQ(dialogs.saveRequests.size(), 1u);
  const FileRequest& request = dialogs.saveRequests[0];
  EXPECT_EQ(request.name, "hills0.bmp");
  EXPECT_EQ(request.folder, dir.path().string() + "/");
  EXPECT_EQ(request.title, "Datei sichern als");
  EXPECT_EQ(request.defaultSuffix, "bmp");
  ASSERT_EQ(request.types.size(), 3u);
  EXPECT_EQ(request.type, 0);  // BMP first, and chosen unless the user picks another
  EXPECT_EQ(request.types[0].description, "BMP-Bilder *.bmp");
  EXPECT_TRUE(FileTypeShows(request.types[0], "view.BMP"));
  EXPECT_FALSE(FileTypeShows(request.types[0], "view.png"));
  EXPECT_EQ(request.types[1].description, "PNG-Bilder *.png");
  EXPECT_TRUE(FileTypeShows(request.types[1], "view.png"));
  EXPECT_TRUE(FileTypeShows(request.types[2], "anything"));

  dialogs.savesToChoose = {dir / "view.bmp"};
  QTest::mouseClick(Find<QPushButton>("savebmp"), Qt::LeftButton);
  const picture::Picture saved = picture::ReadPicture(dir / "view.bmp");
  EXPECT_EQ(saved.width, form.View().PixelWidth());
  EXPECT_EQ(saved.height, form.View().PixelHeight());
  EXPECT_EQ(saved.width, kViewWidth);  // the view is what the layout leaves it
  EXPECT_EQ(saved.height, kViewHeight);
  EXPECT_GT(picture::Count(saved, Colour::Green), 50);

  // A name ending in .png gives a PNG picture of the same view.
  dialogs.savesToChoose = {dir / "view.png"};
  QTest::mouseClick(Find<QPushButton>("savebmp"), Qt::LeftButton);
  EXPECT_EQ(testing::ReadFile(dir / "view.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

  const std::string unwritable = dir / "no such folder/view.bmp";
  dialogs.savesToChoose = {unwritable};
  QTest::mouseClick(Find<QPushButton>("savebmp"), Qt::LeftButton);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].caption, "Error");
  const QString text = dialogs.messages[0].text;
  EXPECT_TRUE(text.startsWith(QString::fromStdString(unwritable) + ": ")) << text.toStdString();
  EXPECT_EQ(text.count(QString::fromStdString(unwritable)), 1) << text.toStdString();
}

// A picture never replaces a measurement: not a file of the list, not any
// file of a type Rastelo reads. Any other file is replaced only when the
// user says so, except the picture just saved, which is offered again.
TEST_F(ViewerWindow, SaveAsBmpNeverReplacesAnInputAndAsksBeforeReplacingAFile) {
  ShowFrom(1, 0);
  testing::WriteFile(dir / "listed.bmp", "a file of the list");
  main.files.push_back(dir / "listed.bmp");  // the list holds files of any kind
  testing::WriteFile(dir / "afm.plt", "AFM image");
  testing::WriteFile(dir / "run.PAR", "parameters");
  testing::WriteFile(dir / "other.bmp", "someone else's picture");
  testing::WriteFile(dir / "notes", "notes without extension");
  const std::string shown = main.files[0];
  auto unchanged = [](const std::string& file, const std::string& bytes) {
    return testing::ReadFile(file) == bytes;
  };

  // Refused, each with a message naming the file once; the dialog opens again
  // where the user was. The list's file is known however its path is spelt.
  const std::string listed = dir.path().string() + "/./listed.bmp";
  dialogs.savesToChoose = {shown, listed, dir / "afm.plt", dir / "run.PAR", dir / "new.tf0"};
  QTest::mouseClick(Find<QPushButton>("savebmp"), Qt::LeftButton);
  EXPECT_EQ(dialogs.saveRequests.size(), 6u);  // the sixth is cancelled
  ASSERT_EQ(dialogs.messages.size(), 5u);
  for (const testing::ShownMessage& message : dialogs.messages) {
    EXPECT_EQ(message.kind, MessageKind::Error);
    EXPECT_EQ(message.text.count(QString::fromStdString(dir.path().string())), 1)
        << message.text.toStdString();
  }
  EXPECT_EQ(dialogs.saveRequests[2].name, "listed.bmp");
  EXPECT_TRUE(unchanged(dir / "listed.bmp", "a file of the list"));
  EXPECT_TRUE(unchanged(dir / "afm.plt", "AFM image"));
  EXPECT_TRUE(unchanged(dir / "run.PAR", "parameters"));
  EXPECT_FALSE(testing::Exists(dir / "new.tf0"));
  EXPECT_TRUE(dialogs.questions.empty());

  // Another existing file: the toolkit's question first.
  dialogs.messages.clear();
  dialogs.savesToChoose = {dir / "other.bmp", dir / "notes"};
  dialogs.answers = {false, true};
  QTest::mouseClick(Find<QPushButton>("savebmp"), Qt::LeftButton);
  ASSERT_EQ(dialogs.questions.size(), 2u);
  EXPECT_EQ(dialogs.questions[0].text,
            DisplayText(dir / "other.bmp") + " already exists.\nDo you want to replace it?");
  EXPECT_TRUE(unchanged(dir / "other.bmp", "someone else's picture"));
  EXPECT_EQ(picture::ReadPicture(dir / "notes").width, form.View().PixelWidth());
  EXPECT_TRUE(dialogs.messages.empty());

  // The picture just saved is offered again and replaced without a question.
  QTest::keyClick(&form.View(), 'q');
  dialogs.savesToChoose = {dir / "notes"};
  QTest::mouseClick(Find<QPushButton>("savebmp"), Qt::LeftButton);
  EXPECT_EQ(dialogs.saveRequests.back().folder, dir.path().string() + "/");
  EXPECT_EQ(dialogs.saveRequests.back().name, "notes");
  EXPECT_EQ(dialogs.questions.size(), 2u);
  EXPECT_TRUE(dialogs.messages.empty());
}

// The proposed name keeps the channel of a SCALA image, so that the pictures
// of a.tf0 and a.tb0 do not replace each other; the rule is the one of
// rastelo-convert --bmp.
TEST_F(ViewerWindow, TheProposedPictureKeepsTheChannel) {
  gen::SampleShape shape;
  main.files = {gen::GenerateScalaTopography(dir / "a", shape)};
  ASSERT_EQ(main.files[0], dir / "a.tf0");
  form.ShowFile(main.files[0]);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kPatienceMs));
  QTest::mouseClick(Find<QPushButton>("savebmp"), Qt::LeftButton);
  ASSERT_EQ(dialogs.saveRequests.size(), 1u);
  EXPECT_EQ(dialogs.saveRequests[0].name, "a.tf0.bmp");
}

// A view without pixels has no picture: an error, not a file of 0 x 495.
TEST_F(ViewerWindow, AViewWithoutPixelsSavesNothing) {
  ShowFrom(1, 0);
  form.View().setMinimumWidth(0);
  form.View().setFixedWidth(0);
  QTest::qWait(50);
  ASSERT_EQ(form.View().PixelWidth(), 0);
  dialogs.savesToChoose = {dir / "empty.bmp"};
  QTest::mouseClick(Find<QPushButton>("savebmp"), Qt::LeftButton);
  EXPECT_FALSE(testing::Exists(dir / "empty.bmp"));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Error);
  EXPECT_TRUE(dialogs.saveRequests.empty());
}

// Old instrument PCs wrote Latin-1 names: the title shows the name readably,
// and the proposed picture keeps its bytes.
TEST_F(ViewerWindow, NamesThatAreNotUtf8AreShownAndKept) {
  gen::SampleShape shape;
  main.files = {gen::GenerateStp(dir / "lat\xE4", shape)};
  form.ShowFile(main.files[0]);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kPatienceMs));
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(form.windowTitle(),
            QString::fromStdString(dir.path().string()) + QString::fromUtf8("/lat\u00e4.stp"));
  QTest::mouseClick(Find<QPushButton>("savebmp"), Qt::LeftButton);
  ASSERT_EQ(dialogs.saveRequests.size(), 1u);
  EXPECT_EQ(dialogs.saveRequests[0].name, "lat\xE4.bmp");
}

// The window takes the keyboard when it opens, also where no window manager
// hands it the focus: its keys work at once.
TEST_F(ViewerWindow, TakesTheKeyboardWhenItOpens) {
  ShowFrom(1, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &form; }, 2000));
  EXPECT_EQ(QApplication::focusWidget(), &form.View());
}

// Typing in a rotation box takes the value at once but leaves the text as
// typed: 45 is 45 degrees, not "4.05".
TEST_F(ViewerWindow, RotationBoxesKeepTheTextWhileTyping) {
  ShowFrom(1, 0);
  // Focus moves, and editing ends, only in the active window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &form; }, 5000));
  struct Case {
    const char* box;
    const char* bar;
    const char* typed;
    int position;
    const char* finished;
  };
  for (const Case& c :
       {Case{"xdrehbox", "xdreh", "45", 450, "45.0"},
        Case{"zdrehbox", "zdreh", "120", 1200, "120.0"},
        Case{"ydrehbox", "ydreh", "90", 900, "90.0"}, Case{"xdrehbox", "xdreh", "-5", 0, "0.0"}}) {
    SCOPED_TRACE(std::string(c.box) + " " + c.typed);
    QLineEdit* box = Find<QLineEdit>(c.box);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, c.typed);
    EXPECT_EQ(box->text(), c.typed);
    EXPECT_EQ(Find<QScrollBar>(c.bar)->value(), c.position);
    form.View().setFocus();  // editing ends when the focus leaves
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->text() == c.finished; }, 2000))
        << box->text().toStdString();
  }
  // A change by other means rewrites the box at once.
  QTest::keyClick(&form.View(), 'w');
  EXPECT_EQ(Find<QLineEdit>("xdrehbox")->text(), "1.0");
}

// The File tab's lists stand on rows of their own, as wide as their longest
// item, inside the narrow column: none shows its items cut ("Heigh").
TEST_F(ViewerWindow, TheFileTabsListsShowTheirItemsWhole) {
  ShowFrom(1, 0);
  const QWidget* tab = Find<QWidget>("filetab");
  ASSERT_NE(tab, nullptr);
  for (const char* name : {"level", "colour"}) {
    SCOPED_TRACE(name);
    auto* list = Find<QComboBox>(name);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->sizeAdjustPolicy(), QComboBox::AdjustToContents);
    EXPECT_GE(list->width(), list->sizeHint().width());
    EXPECT_LE(list->geometry().right(), tab->contentsRect().right());
    for (int item = 0; item < list->count(); ++item)
      EXPECT_LT(list->fontMetrics().horizontalAdvance(list->itemText(item)), list->width() - 20)
          << list->itemText(item).toStdString();
  }
  EXPECT_EQ(Find<QComboBox>("colour")->itemText(0), "Heights");
  EXPECT_LE(Find<QWidget>("calibrationtext")->geometry().bottom(), tab->contentsRect().bottom());
}

// "Calibration..." asks until the controller takes a setting or the user
// cancels, offering a refused one again as the user left it; the lifetime
// colours then show, and Save as BMP saves what the view shows.
TEST_F(ViewerWindow, ACalibrationColoursTheSurfaceByLifetimeAndSaveAsBmpSavesIt) {
  gen::SampleShape shape;
  shape.columns = 64;
  shape.rows = 32;
  shape.records = 400000;
  shape.decays = {{.tau1 = 1, .shift = 1.5}, {.tau1 = 4, .shift = 1.5}};
  main.files.push_back(gen::GeneratePt3(dir / "two", shape));
  shape.decays = {{.tau1 = 2.5, .shift = 1.5}};
  const std::string reference = gen::GeneratePt3(dir / "reference", shape);
  main.aktFile = 0;
  form.ShowFile(main.files[0]);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kPatienceMs));

  CalibrationSetting wrong;
  wrong.kind = CalibrationKind::Given;
  wrong.modulation = 0;
  CalibrationSetting right;
  right.kind = CalibrationKind::Reference;
  right.reference = reference;
  right.referenceLifetime = 2.5;
  std::vector<CalibrationSetting> offered;
  std::deque<std::optional<CalibrationSetting>> answers{wrong, right, std::nullopt};
  form.SetCalibrationAsker([&](const CalibrationSetting& current) {
    offered.push_back(current);
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  });
  QTest::mouseClick(Find<QPushButton>("calibrate"), Qt::LeftButton);
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0], CalibrationSetting{});
  EXPECT_EQ(offered[1], wrong);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].caption, "Error");
  EXPECT_EQ(Find<QLabel>("calibrationtext")->text(), "reference.pt3, 2.5 ns");
  QTest::mouseClick(Find<QPushButton>("calibrate"), Qt::LeftButton);  // cancelled
  EXPECT_EQ(offered.back(), right);
  EXPECT_EQ(form.Controller().Controls().calibration, right);

  Find<QComboBox>("colour")->setCurrentIndex(static_cast<int>(ColourBy::PhaseLifetime));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.View().ShowsFullSurface(); }, kPatienceMs));
  EXPECT_NE(State().ZScale.find("colour: phase lifetime "), std::string::npos) << State().ZScale;
  // The halves of 1 and 4 ns: the colour table's low and high ends both.
  const auto colours = Colours(form.View().ShownFrame());
  EXPECT_GT(colours.count(Colour::Blue) ? colours.at(Colour::Blue) : 0, 1000);
  EXPECT_GT((colours.count(Colour::Red) ? colours.at(Colour::Red) : 0) +
                (colours.count(Colour::Yellow) ? colours.at(Colour::Yellow) : 0),
            1000);

  dialogs.savesToChoose = {dir / "lifetime.bmp"};
  QTest::mouseClick(Find<QPushButton>("savebmp"), Qt::LeftButton);
  const picture::Picture saved = picture::ReadPicture(dir / "lifetime.bmp");
  const QImage shown = form.View().ShownFrame();
  ASSERT_EQ(saved.width, shown.width());
  ASSERT_EQ(saved.height, shown.height());
  int differing = 0;
  for (int y = 0; y < saved.height; ++y)
    for (int x = 0; x < saved.width; ++x) {
      const QRgb p = shown.pixel(x, y);
      differing += !(saved.At(x, y) == picture::Rgb{qRed(p), qGreen(p), qBlue(p)});
    }
  EXPECT_EQ(differing, 0);
}

// The dialog only gathers a setting: the fields of the chosen kind are
// enabled, and Browse fills in the reference the file dialog chose.
TEST(CalibrationDialog, GathersTheSettingOfTheKindChosen) {
  testing::ScriptedDialogs dialogs;
  CalibrationSetting given;
  given.kind = CalibrationKind::Given;
  given.phase = -12.5;
  given.modulation = 1.25;
  CalibrationDialog dialog(given, dialogs, nullptr);
  auto* kind = dialog.findChild<QComboBox*>("calibrationkind");
  auto* reference = dialog.findChild<QLineEdit*>("reference");
  ASSERT_NE(kind, nullptr);
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(dialog.Setting(), given);
  EXPECT_FALSE(reference->isEnabled());
  EXPECT_TRUE(dialog.findChild<QDoubleSpinBox*>("calibrationphase")->isEnabled());

  kind->setCurrentIndex(static_cast<int>(CalibrationKind::Reference));
  EXPECT_TRUE(reference->isEnabled());
  EXPECT_FALSE(dialog.findChild<QDoubleSpinBox*>("calibrationmodulation")->isEnabled());
  dialogs.filesToChoose = std::vector<std::string>{"/data/irf \xE4.pt3"};  // not UTF-8
  QTest::mouseClick(dialog.findChild<QPushButton*>("browsereference"), Qt::LeftButton);
  ASSERT_EQ(dialogs.openRequests.size(), 1u);
  const FileRequest& request = dialogs.openRequests[0];
  ASSERT_FALSE(request.types.empty());
  EXPECT_TRUE(FileTypeShows(request.types[0], "irf.PT3"));
  EXPECT_TRUE(FileTypeShows(request.types[0], "irf.ptu"));
  EXPECT_FALSE(FileTypeShows(request.types[0], "image.plt"));
  dialog.findChild<QDoubleSpinBox*>("referencelifetime")->setValue(0.5);
  const CalibrationSetting setting = dialog.Setting();
  EXPECT_EQ(setting.kind, CalibrationKind::Reference);
  EXPECT_EQ(setting.reference, "/data/irf \xE4.pt3");
  EXPECT_EQ(setting.referenceLifetime, 0.5);
  EXPECT_EQ(setting.phase, -12.5);  // the other kind's fields keep their values
}

}  // namespace
}  // namespace rastelo

int main(int argc, char** argv) {
  return rastelo::picture::RunPictureTests(argc, argv);
}
