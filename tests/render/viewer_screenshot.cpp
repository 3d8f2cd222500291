// rastelo-viewer-screenshot FILE PICTURE: opens FILE in the viewer window as
// a double click in the main list does, waits until the full surface is
// drawn and saves the window as PICTURE (PNG); with COLOUR-ITEM coloured by
// that item of the Colour list, calibrated with REFERENCE of LIFETIME ns
// when given. Run it on a display, e.g.
// under Xvfb (scripts/viewer-screenshot.sh makes docs/viewer.png with it).
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dialog_fakes.h"
#include "viewer/window/surfaceview.h"
#include "viewer/window/tform2.h"

namespace {

// Errors go to the terminal instead of a message box nobody could close.
class PrintedDialogs : public rastelo::testing::ScriptedDialogs {
 public:
  bool failed = false;
  void Message(QWidget*, const QString& text, rastelo::MessageKind kind) override {
    std::fprintf(stderr, "%s: %s\n", qPrintable(rastelo::MessageCaption(kind)), qPrintable(text));
    failed = true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: %s FILE PICTURE.png [COLOUR-ITEM [REFERENCE LIFETIME]]\n",
                 argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  rastelo::SingleFileList list(argv[1]);
  rastelo::TForm2 form(list);
  PrintedDialogs dialogs;
  form.SetDialogs(dialogs);
  form.ShowFile(argv[1]);
  if (argc == 6) {
    rastelo::CalibrationSetting calibration;
    calibration.kind = rastelo::CalibrationKind::Reference;
    calibration.reference = argv[4];
    calibration.referenceLifetime = std::atof(argv[5]);
    form.Controller().SetCalibration(calibration);
  }
  if (argc >= 4) form.Controller().SetColour(std::atoi(argv[3]));
  if (dialogs.failed) return 1;
  if (!QTest::qWaitForWindowExposed(&form)) {
    std::fprintf(stderr, "the viewer window did not appear\n");
    return 1;
  }
  // A large surface is shown coarse first; the full one follows by itself.
  // Where the view cannot draw at all, the picture shows why.
  const std::string& cannotDraw = form.View().ContextError();
  if (!cannotDraw.empty())
    std::fprintf(stderr, "the view cannot draw: %s\n", cannotDraw.c_str());
  else if (!QTest::qWaitFor([&] { return form.View().ShowsFullSurface(); }, 60000)) {
    std::fprintf(stderr, "the full surface was not drawn within a minute\n");
    return 1;
  }
  QTest::qWait(100);  // until the screen shows it
  // What the screen shows: a grab of the widgets would paint the view's
  // framebuffer, whose background alpha is 0, over the window's grey.
  const QPixmap shown = form.screen()->grabWindow(form.winId());
  if (!shown.toImage().save(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
