// The program around the windows: the windows in their order and
// connections, the command line, the end of the program when the main
// window closes, and errors that leave the handler of any window.

#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/gui/application.h"
#include "app/gui/program.h"
#include "gui_fakes.h"
#include "testutil.h"
#include "tools/generators.h"
#include "viewer/window/surfaceview.h"

using rastelo::MessageKind;
using rastelo::testing::ScriptedDialogs;

namespace {

// A window whose handler fails, as a viewer's might.
class FailingWidget : public QWidget {
 protected:
  void keyPressEvent(QKeyEvent*) override { throw std::runtime_error("the view cannot turn"); }
};

}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT
 public:
  explicit ProgramTest(ScriptedDialogs& applicationDialogs)
      : applicationDialogs_(applicationDialogs) {}

 private slots:
  void windowsStartInTheirOrder();
  void progressWindowLooksAsDescribed();
  void progressWindowCountsPastTheToolkitRange();
  void progressWindowRedrawsAtAFrameRate();
  void commandLine_data();
  void commandLine();
  void versionAndHelpNeedNoDisplay_data();
  void versionAndHelpNeedNoDisplay();
  void unknownOptionIsAUsageError();
  void closingTheMainWindowEndsTheProgram();
  void readsOfTheViewerLockTheMainWindowAndClosingEitherStopsThem();
  void anErrorLeavingAnyWindowIsShownAndTheLoopGoesOn();

 private:
  ScriptedDialogs& applicationDialogs_;
};

void ProgramTest::windowsStartInTheirOrder() {
  ScriptedDialogs dialogs;
  rastelo::ProgramWindows windows(dialogs);
  windows.probar.SetShowDelay(0);
  QCOMPARE(windows.form1.windowTitle(), QString("Rastelo"));
  QVERIFY(!windows.form2.isVisible());
  QVERIFY(!windows.probar.isVisible());
  QVERIFY(!windows.form2.testAttribute(Qt::WA_QuitOnClose));
  QVERIFY(!windows.probar.testAttribute(Qt::WA_QuitOnClose));

  // The main window drives the progress window during a PT3 file.
  rastelo::testing::TempDir dir;
  rastelo::gen::SampleShape shape;
  windows.form1.AppendEntries({rastelo::gen::GeneratePt3(dir / "p", shape)});
  bool progressWindowShown = false;
  QTimer watch;
  connect(&watch, &QTimer::timeout, this,
          [&] { progressWindowShown = progressWindowShown || windows.probar.isVisible(); });
  watch.start(0);
  windows.form1.show();
  QTest::mouseClick(windows.form1.findChild<QPushButton*>("start"), Qt::LeftButton);
  QVERIFY(progressWindowShown);
  QVERIFY(!windows.probar.isVisible());
  QCOMPARE(dialogs.messages.size(), std::size_t{1});
  QCOMPARE(dialogs.messages[0].text, QString("Convertierung beendet"));

  // The viewer reads the same file with the same progress window, and the
  // viewer window shows it once read.
  progressWindowShown = false;
  windows.form1.findChild<QListWidget*>("filelist")->setCurrentRow(0);
  windows.form1.filelistDblClick();
  QVERIFY(progressWindowShown);
  QVERIFY(!windows.probar.isVisible());
  QVERIFY(windows.form2.isVisible());
  QCOMPARE(windows.form1.findChild<QLabel*>("status")->text(), QString("Viewing..."));
  QCOMPARE(dialogs.messages.size(), std::size_t{1});
}

void ProgramTest::progressWindowLooksAsDescribed() {
  rastelo::Tprobar probar;
  probar.SetShowDelay(0);
  probar.ShowProgress("Load and Process File .pt3 file", 200);
  QVERIFY(QTest::qWaitForWindowExposed(&probar));
  QCOMPARE(probar.size(), QSize(578, 19));
  QCOMPARE(probar.bar()->geometry(), probar.rect());
  const Qt::WindowFlags flags = probar.windowFlags();
  QCOMPARE(probar.windowType(), Qt::SplashScreen);  // no taskbar button
  QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
  QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
  QCOMPARE(probar.cursor().shape(), Qt::ForbiddenCursor);
  QCOMPARE(probar.windowTitle(), QString("Load and Process File .pt3 file"));
  QCOMPARE(probar.geometry().center(), probar.screen()->availableGeometry().center());
  QTest::qWait(rastelo::Tprobar::kRedrawIntervalMs + 10);
  probar.SetPosition(150);
  QVERIFY(probar.bar()->isTextVisible());
  QCOMPARE(probar.bar()->text(), QString("150"));
  QCOMPARE(probar.bar()->value(), 150);
  probar.HideProgress();
  QVERIFY(!probar.isVisible());
}

// A PT3 file may announce up to 2^32 - 1 records; the bar counts in int.
void ProgramTest::progressWindowCountsPastTheToolkitRange() {
  rastelo::Tprobar probar;
  const std::uint32_t records = 4'000'000'000u;
  probar.ShowProgress("Load and Process File .pt3 file", records);
  for (std::uint32_t position : {40'000'000u, 3'000'000'000u, records}) {
    QTest::qWait(rastelo::Tprobar::kRedrawIntervalMs + 10);
    probar.SetPosition(position);
    QProgressBar& bar = *probar.bar();
    QVERIFY(bar.maximum() > 0);
    QCOMPARE(double(bar.value()) / bar.maximum(), double(position) / records);
    QCOMPARE(bar.text(), QString::number(position));
  }
  probar.HideProgress();
}

// A reader reports a hundred steps per file; drawing each would cost a
// batch of small files more than decoding them.
void ProgramTest::progressWindowRedrawsAtAFrameRate() {
  rastelo::Tprobar probar;
  int redraws = 0;
  connect(probar.bar(), &QProgressBar::valueChanged, this, [&] { ++redraws; });
  constexpr std::uint32_t kSteps = 10000;
  probar.ShowProgress("Load and Process File .pt3 file", kSteps);
  for (std::uint32_t position = 1; position <= kSteps; ++position) probar.SetPosition(position);
  QVERIFY2(redraws < 100, qPrintable(QString::number(redraws)));
  QCOMPARE(probar.bar()->value(), int(kSteps));
  QCOMPARE(probar.bar()->text(), QString::number(kSteps));
  probar.HideProgress();
}

using Arguments = std::vector<std::string>;

void ProgramTest::commandLine_data() {
  QTest::addColumn<Arguments>("arguments");
  QTest::addColumn<Arguments>("files");
  QTest::addColumn<bool>("version");
  QTest::addColumn<bool>("help");
  QTest::addColumn<QString>("unknown");
  const std::string here = std::filesystem::current_path().string();
  QTest::newRow("nothing") << Arguments{} << Arguments{} << false << false << "";
  QTest::newRow("files in order") << Arguments{"/d/b.plt", "a.tf0", "./c/../a.tf0", "/d/b.plt"}
                                  << Arguments{"/d/b.plt", here + "/a.tf0", here + "/a.tf0",
                                               "/d/b.plt"}
                                  << false << false << "";
  QTest::newRow("file URLs from a file manager")
      << Arguments{"file:///d/with%20blank.pt3", "file://localhost/d/a.plt"}
      << Arguments{"/d/with blank.pt3", "/d/a.plt"} << false << false << "";
  // Names of old instrument PCs keep their bytes, also escaped in a URL.
  QTest::newRow("names that are not UTF-8")
      << Arguments{"lat\xE4.plt", "file:///d/lat%E4.tf0", "file:///d/raw\xE4.stp"}
      << Arguments{here + "/lat\xE4.plt", "/d/lat\xE4.tf0", "/d/raw\xE4.stp"} << false << false
      << "";
  QTest::newRow("version") << Arguments{"--version"} << Arguments{} << true << false << "";
  QTest::newRow("help") << Arguments{"-h", "x.plt"} << Arguments{here + "/x.plt"} << false << true
                        << "";
  QTest::newRow("unknown option") << Arguments{"--txt", "x.plt"} << Arguments{here + "/x.plt"}
                                  << false << false << "--txt";
  QTest::newRow("after -- only files")
      << Arguments{"--", "--version", "-x.plt"} << Arguments{here + "/--version", here + "/-x.plt"}
      << false << false << "";
}

void ProgramTest::commandLine() {
  QFETCH(Arguments, arguments);
  QFETCH(Arguments, files);
  QFETCH(bool, version);
  QFETCH(bool, help);
  QFETCH(QString, unknown);
  const rastelo::CommandLine line = rastelo::ParseCommandLine(arguments);
  QCOMPARE(line.files, files);
  QCOMPARE(line.version, version);
  QCOMPARE(line.help, help);
  QCOMPARE(QString::fromStdString(line.unknownOption), unknown);
}

void ProgramTest::versionAndHelpNeedNoDisplay_data() {
  QTest::addColumn<QString>("argument");
  QTest::addColumn<QString>("output");
  QTest::newRow("version") << "--version" << QString("rastelo %1\n").arg(RASTELO_VERSION);
  QTest::newRow("help") << "--help" << QString(rastelo::kUsage);
}

void ProgramTest::versionAndHelpNeedNoDisplay() {
  QFETCH(QString, argument);
  QFETCH(QString, output);
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("DISPLAY");
  environment.remove("WAYLAND_DISPLAY");
  program.setProcessEnvironment(environment);
  program.start(RASTELO_PROGRAM, {argument});
  QVERIFY(program.waitForFinished(20000));
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), 0);
  QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), output);
}

void ProgramTest::unknownOptionIsAUsageError() {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("the program needs a display to get this far");
  QProcess program;
  program.start(RASTELO_PROGRAM, {"--frobnicate", "a.plt"});
  QVERIFY(program.waitForFinished(20000));
  QCOMPARE(program.exitCode(), 2);
  const QString error = QString::fromUtf8(program.readAllStandardError());
  QVERIFY2(error.contains("unknown option --frobnicate"), qPrintable(error));
  QVERIFY2(error.contains("Usage: rastelo"), qPrintable(error));
}

void ProgramTest::closingTheMainWindowEndsTheProgram() {
  ScriptedDialogs dialogs;
  rastelo::ProgramWindows windows(dialogs);
  windows.form1.show();
  windows.form2.show();  // an open viewer does not keep the program running
  QTimer::singleShot(0, &windows.form1, &QWidget::close);
  // Never waits long: a loop that does not end is stopped with code 1.
  QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
  QCOMPARE(QCoreApplication::exec(), 0);
}

// x in the viewer reads a PT3 file, which lets events through: meanwhile the
// main window is locked as during a run, and closing either window stops
// the read; the viewer does not come back when it would have ended.
void ProgramTest::readsOfTheViewerLockTheMainWindowAndClosingEitherStopsThem() {
  ScriptedDialogs dialogs;
  rastelo::ProgramWindows windows(dialogs);
  rastelo::testing::TempDir dir;
  rastelo::gen::SampleShape shape;
  shape.records = 20000;
  const std::string first = rastelo::gen::GenerateAfm(dir / "a", shape);
  const std::string photons = rastelo::gen::GeneratePt3(dir / "p", shape);
  windows.form1.AppendEntries({first, photons});
  windows.form1.show();
  auto* list = windows.form1.findChild<QListWidget*>("filelist");
  list->setCurrentRow(0);
  windows.form1.filelistDblClick();
  QVERIFY(QTest::qWaitForWindowExposed(&windows.form2));

  const char* locked[] = {"addlist", "clearlist", "start", "Browse", "savepath", "saveas"};
  QStringList enabledDuringRead;
  bool droppable = true, busy = false;
  // The events the read lets through: the first turn of the loop after it
  // is set.
  std::function<void()> duringRead;
  QTimer turn;
  connect(&turn, &QTimer::timeout, this, [&] {
    if (!duringRead) return;
    busy = windows.form1.Busy();
    for (const char* name : locked)
      if (windows.form1.findChild<QWidget*>(name)->isEnabled()) enabledDuringRead << name;
    droppable = windows.form1.acceptDrops();
    QTest::mouseClick(windows.form1.findChild<QPushButton*>("start"), Qt::LeftButton);
    std::exchange(duringRead, nullptr)();
  });
  turn.start(0);

  // Closing the viewer during x.
  duringRead = [&] { windows.form2.close(); };
  QTest::keyClick(&windows.form2.View(), 'x');
  QVERIFY(!duringRead);
  QVERIFY(busy);
  QCOMPARE(enabledDuringRead, QStringList{});
  QVERIFY(!droppable);
  QVERIFY(dialogs.messages.empty());  // no run, no error
  QVERIFY(!windows.form2.isVisible());
  QCOMPARE(windows.form2.Controller().State().FileName, first);
  QCOMPARE(windows.form1.AktFile(), 0);
  QVERIFY(!windows.form1.Busy());
  QTest::qWait(200);
  QVERIFY(!windows.form2.isVisible());

  // Closing the main window during a read it started: it closes at once.
  bool closedAtOnce = false;
  duringRead = [&] { closedAtOnce = windows.form1.close(); };
  list->setCurrentRow(1);
  windows.form1.filelistDblClick();
  QVERIFY(closedAtOnce);
  QVERIFY(!windows.form1.isVisible());
  QVERIFY(!windows.form2.isVisible());
  QCOMPARE(windows.form2.Controller().State().FileName, first);
  QVERIFY(dialogs.messages.empty());
}

void ProgramTest::anErrorLeavingAnyWindowIsShownAndTheLoopGoesOn() {
  FailingWidget widget;
  widget.show();
  QVERIFY(QTest::qWaitForWindowExposed(&widget));
  applicationDialogs_.messages.clear();
  QTest::keyClick(&widget, Qt::Key_Left);
  QTest::keyClick(&widget, Qt::Key_Right);
  QCOMPARE(applicationDialogs_.messages.size(), std::size_t{2});
  QCOMPARE(applicationDialogs_.messages[0].text, QString("the view cannot turn"));
  QCOMPARE(applicationDialogs_.messages[0].caption, QString("Error"));
  QCOMPARE(applicationDialogs_.messages[0].kind, MessageKind::Error);
}

// The program's own application object, as in rastelo, with dialogs that
// never block.
int main(int argc, char** argv) {
  ScriptedDialogs dialogs;
  rastelo::RasteloApplication application(argc, argv, dialogs);
  ProgramTest test(dialogs);
  return QTest::qExec(&test, argc, argv);
}

#include "program_test.moc"
