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

#include "app/gui/application.h"
#include "app/gui/program.h"
#include "gui_fakes.h"
#include "testutil.h"
#include "tools/generators.h"

using rastelo::MessageIcon;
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
  windows.form1.AppendEntries(
      {QString::fromStdString(rastelo::gen::GeneratePt3(dir / "p", shape))});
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

void ProgramTest::commandLine_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<bool>("version");
  QTest::addColumn<bool>("help");
  QTest::addColumn<QString>("unknown");
  const QString here = QDir::currentPath();
  QTest::newRow("nothing") << QStringList{} << QStringList{} << false << false << "";
  QTest::newRow("files in order") << QStringList{"/d/b.plt", "a.tf0", "/d/b.plt"}
                                  << QStringList{"/d/b.plt", here + "/a.tf0", "/d/b.plt"} << false
                                  << false << "";
  QTest::newRow("file URLs from a file manager")
      << QStringList{"file:///d/with%20blank.pt3"} << QStringList{"/d/with blank.pt3"} << false
      << false << "";
  QTest::newRow("version") << QStringList{"--version"} << QStringList{} << true << false << "";
  QTest::newRow("help") << QStringList{"-h", "x.plt"} << QStringList{here + "/x.plt"} << false
                        << true << "";
  QTest::newRow("unknown option") << QStringList{"--txt", "x.plt"} << QStringList{here + "/x.plt"}
                                  << false << false << "--txt";
  QTest::newRow("after -- only files")
      << QStringList{"--", "--version", "-x.plt"}
      << QStringList{here + "/--version", here + "/-x.plt"} << false << false << "";
}

void ProgramTest::commandLine() {
  QFETCH(QStringList, arguments);
  QFETCH(QStringList, files);
  QFETCH(bool, version);
  QFETCH(bool, help);
  QFETCH(QString, unknown);
  const rastelo::CommandLine line = rastelo::ParseCommandLine(arguments);
  QCOMPARE(line.files, files);
  QCOMPARE(line.version, version);
  QCOMPARE(line.help, help);
  QCOMPARE(line.unknownOption, unknown);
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
  QCOMPARE(applicationDialogs_.messages[0].icon, MessageIcon::Error);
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
