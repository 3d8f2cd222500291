// START in the real main window over real files: what it writes (the same
// files as rastelo-convert), the status and progress it shows, its
// messages, the progress window during a PT3 file, errors, the controls
// locked during a run, and the event loop kept turning.

#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <map>

#include "app/gui/mainform.h"
#include "app/gui/probar.h"
#include "fixtures.h"
#include "gui_fakes.h"
#include "testutil.h"
#include "tools/generators.h"

using rastelo::MessageKind;
using rastelo::TForm1;
using rastelo::testing::Find;
using rastelo::testing::ReadFile;
using rastelo::testing::RecordingViewer;
using rastelo::testing::ScriptedDialogs;
using rastelo::testing::ShownMessage;
using rastelo::testing::TempDir;

namespace {

// Clicks and types in a real TForm1 and checks what comes out: files on disk, scripted dialogs,
// status line and bar. Window joins the form to a fake viewer, fake dialogs and a real progress
// window. A run happens entirely inside Window::Start(), so whatever must be seen or done during
// it is set up beforehand: EachTurn acts when the run lets the event loop turn, EventCounter sees
// events on their way to a widget, and onMessage is called at a message. After Start() returns,
// the tests look at the final state. Q turns UTF-8 text into a QString for these comparisons.
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// The window as the program has it, with the progress window, on screen.
struct Window {
  Window() : form(dialogs) {
    form.ConnectViewer(viewer);
    form.ConnectProgressWindow(probar);
    form.show();
    // Throws because a QVERIFY here would merely return from the constructor, and the test would
    // go on with a window that is not exposed.
    if (!QTest::qWaitForWindowExposed(&form)) throw std::runtime_error("window not shown");
  }
  QString Status() const { return Find<QLabel>(form, "status")->text(); }
  int Progress() const { return Find<QProgressBar>(form, "progress")->value(); }
  // The click is delivered directly, so this returns when the button's handler does, with the run
  // over. A disabled button ignores it.
  void Start() { QTest::mouseClick(Find<QPushButton>(form, "start"), Qt::LeftButton); }

  // These three come before form because it holds on to them: members are built in this order and
  // destroyed in reverse, so the form goes first.
  ScriptedDialogs dialogs;
  RecordingViewer viewer;
  rastelo::Tprobar probar;
  TForm1 form;
};

// Runs at every turn of the event loop while it is started: the run lets
// the loop turn once per entry and at every progress step of a reader.
class EachTurn : public QObject {
 public:
  // The action runs inside the run under test, on the same thread, so time spent in it delays the
  // run. What it captures by reference must be declared before the EachTurn.
  explicit EachTurn(std::function<void()> action = {}) : action_(std::move(action)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      ++turns;
      if (action_) action_();
    });
    // An interval of 0 makes the timer due at every turn of the loop. It starts at once, but
    // nothing fires until something turns the loop.
    timer_.start(0);
  }
  int turns = 0;

 private:
  QTimer timer_;
  std::function<void()> action_;
};

// Counts events of one kind that reach a widget.
class EventCounter : public QObject {
 public:
  // The callback gets events of every kind and picks out its own by type. Declare the counter
  // after the Window and the variables it captures, so that it is destroyed, and its filter
  // removed, before them.
  EventCounter(QWidget& widget, std::function<void(QEvent&)> onEvent)
      : onEvent_(std::move(onEvent)) {
    widget.installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    onEvent_(*event);
    // False passes the event on, so the widget still shows, hides and paints as it would
    // unwatched.
    return false;
  }

 private:
  std::function<void(QEvent&)> onEvent_;
};

// A path without extension goes into generate, which returns the name of the file it wrote; that
// returned name is what goes into the list.
struct Sample {
  const char* name;
  std::string (*generate)(const std::string&, const rastelo::gen::SampleShape&);
};

// One file of every input format, small.
std::vector<std::string> GenerateOneOfEach(const TempDir& dir) {
  const Sample samples[] = {
      {"afm", rastelo::gen::GenerateAfm},
      {"count", rastelo::gen::GenerateScalaCount},
      {"topo", rastelo::gen::GenerateScalaTopography},
      {"scan01b", rastelo::gen::GenerateScan},
      {"photons", rastelo::gen::GeneratePt3},
      {"wsxm", rastelo::gen::GenerateStp},
  };
  rastelo::gen::SampleShape shape;
  shape.columns = 19;
  shape.rows = 13;
  shape.records = 5000;
  std::vector<std::string> files;
  for (const Sample& sample : samples) files.push_back(sample.generate(dir / sample.name, shape));
  return files;
}

// Maps file name to content, so two folders compare with == whatever order the directory is listed
// in. It does not descend, and tries to read each entry as a file, so the folder should hold files
// only.
std::map<std::string, std::string> FilesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  return files;
}

// Writes a 2 by 2 image whose third value is the given text: "3E-9" makes a good file, "abc" one
// that fails while its samples are read.
std::string AfmWith(const TempDir& dir, const std::string& name, const std::string& sample) {
  const std::string path = dir / name;
  rastelo::testing::WriteAfm(path, 2, 2, {"1E-9", "2E-9", sample, "4E-9"});
  return path;
}

}  // namespace

class StartRunTest : public QObject {
  Q_OBJECT
 private slots:
  void startWritesWhatRasteloConvertWrites_data();
  void startWritesWhatRasteloConvertWrites();
  void statusAndProgressFollowTheEntries_data();
  void statusAndProgressFollowTheEntries();
  void unreadablePt3IsReportedAndTheRunGoesOn();
  void progressWindowShowsWhileAPt3FileIsRead();
  void progressWindowAppearsOnlyForALongRead_data();
  void progressWindowAppearsOnlyForALongRead();
  void anErrorEndsTheRunAndTheWindowGoesOn_data();
  void anErrorEndsTheRunAndTheWindowGoesOn();
  void namesThatAreNotUtf8AreConverted();
  void controlsAreLockedDuringARun();
  void closingDuringARunClosesWhenItHasEnded();
  void eventLoopTurnsAndWindowsRepaintDuringLongRuns();
};

void StartRunTest::startWritesWhatRasteloConvertWrites_data() {
  QTest::addColumn<int>("chosenIndex");  // -1: text typed instead
  QTest::addColumn<QString>("typedText");
  QTest::addColumn<bool>("text");
  QTest::addColumn<int>("outputs");
  // Every kind but the STP input gives an STP file.
  QTest::newRow("Save as STP") << 0 << "" << false << 5;
  // Seven are the tables of the six sample inputs, the STP one included, and the empty notes.txt
  // made for notes.doc.
  QTest::newRow("Save as TXT") << 1 << "" << true << 7;
  // The typed words are compared with the item's text, not guessed at: "Save as text" is not "Save
  // as TXT", so the run writes STP files.
  QTest::newRow("typed text of no item") << -1 << "Save as text" << false << 5;
  QTest::newRow("typed text of TXT") << -1 << "Save as TXT" << true << 7;
}

// Gives the same list of files to the window and to rastelo-convert, each with a folder of its
// own, and then compares the folders byte for byte.
void StartRunTest::startWritesWhatRasteloConvertWrites() {
  QFETCH(int, chosenIndex);
  QFETCH(QString, typedText);
  QFETCH(bool, text);
  QFETCH(int, outputs);
  TempDir dir;
  std::vector<std::string> files = GenerateOneOfEach(dir);
  rastelo::testing::WriteFile(dir / "notes.doc", "no image");
  files.push_back(dir / "notes.doc");
  // Separate empty folders keep the inputs out of the comparison and the two sets of results
  // apart.
  std::filesystem::create_directory(dir / "gui");
  std::filesystem::create_directory(dir / "cli");

  Window window;
  window.form.AppendEntries(files);
  Find<QLineEdit>(window.form, "savepath")->setText(Q(dir / "gui"));
  auto* saveas = Find<QComboBox>(window.form, "saveas");
  if (chosenIndex >= 0) {
    saveas->setCurrentIndex(chosenIndex);
  } else {
    saveas->setFocus();
    // With the old text selected, the first key replaces it; otherwise the typed words would be
    // added to the item shown.
    saveas->lineEdit()->selectAll();
    QTest::keyClicks(saveas, typedText);
  }
  window.Start();

  QStringList arguments;
  if (text) arguments << "--txt";
  arguments << "-o" << Q(dir / "cli");
  for (const std::string& file : files) arguments << Q(file);
  QProcess convert;
  convert.start(RASTELO_CONVERT, arguments);
  QVERIFY(convert.waitForFinished(60000));

  const auto fromWindow = FilesIn(dir / "gui");
  // The count and the endings are checked on the window's folder alone, because two folders that
  // are both empty would also be equal.
  QCOMPARE(fromWindow.size(), static_cast<std::size_t>(outputs));
  for (const auto& [name, bytes] : fromWindow)
    QVERIFY2(name.ends_with(text ? ".txt" : ".stp"), name.c_str());
  // The window creates the empty table of a file of unknown kind, as START
  // always did; rastelo-convert refuses such a file and writes nothing.
  auto expected = FilesIn(dir / "cli");
  if (text) expected["notes.txt"] = "";
  QVERIFY(fromWindow == expected);

  QCOMPARE(window.dialogs.messages.size(), std::size_t{1});
  QCOMPARE(window.dialogs.messages[0].text, QString("Convertierung beendet"));
  QCOMPARE(window.dialogs.messages[0].caption, QString("Message"));
  QCOMPARE(window.dialogs.messages[0].kind, MessageKind::Notice);
  QCOMPARE(window.Status(), QString("Ready..."));
  QCOMPARE(window.Progress(), 0);
}

void StartRunTest::statusAndProgressFollowTheEntries_data() {
  QTest::addColumn<int>("entries");
  // The values the bar changes to, in order: 100 * entry / entries rounded down, then 0 after the
  // closing message. For seven entries the fourth gives 400 / 7 = 57.
  QTest::addColumn<QList<int>>("progress");
  // The bar is at 0 already and stays there, so no change is signalled; the completion message
  // still comes.
  QTest::newRow("empty list") << 0 << QList<int>{};
  QTest::newRow("one entry") << 1 << QList<int>{100, 0};
  QTest::newRow("three entries") << 3 << QList<int>{33, 66, 100, 0};
  QTest::newRow("seven entries") << 7 << QList<int>{14, 28, 42, 57, 71, 85, 100, 0};
}

void StartRunTest::statusAndProgressFollowTheEntries() {
  QFETCH(int, entries);
  QFETCH(QList<int>, progress);
  TempDir dir;
  Window window;
  for (int i = 0; i < entries; ++i) {
    // Files of no known kind: with "Save as STP" nothing is written.
    rastelo::testing::WriteFile(dir / ("f" + std::to_string(i) + ".doc"), "x");
    window.form.AppendEntries({dir / ("f" + std::to_string(i) + ".doc")});
  }
  QList<int> shownProgress;
  connect(Find<QProgressBar>(window.form, "progress"), &QProgressBar::valueChanged, this,
          [&](int value) { shownProgress << value; });
  QStringList statusDuringRun;
  // Notes the status only when it differs from the last one noted, so any number of turns with one
  // text leaves one item. With no entries the run does not turn the loop and the list stays empty.
  EachTurn turn([&] {
    if (statusDuringRun.isEmpty() || statusDuringRun.last() != window.Status())
      statusDuringRun << window.Status();
  });
  QString statusAtMessage;
  int progressAtMessage = -1;
  // Looks at the window while the message is up: the status is already "Ready..." but the bar
  // still stands at 100, and goes back to 0 only afterwards.
  window.dialogs.onMessage = [&](const ShownMessage&) {
    statusAtMessage = window.Status();
    progressAtMessage = window.Progress();
  };
  window.Start();

  QCOMPARE(shownProgress, progress);
  QCOMPARE(statusDuringRun, entries > 0 ? QStringList{"Working..."} : QStringList{});
  QCOMPARE(window.dialogs.messages.size(), std::size_t{1});
  QCOMPARE(window.dialogs.messages[0].text, QString("Convertierung beendet"));
  QCOMPARE(statusAtMessage, QString("Ready..."));
  QCOMPARE(progressAtMessage, entries > 0 ? 100 : 0);
  QCOMPARE(window.Status(), QString("Ready..."));
  QCOMPARE(window.Progress(), 0);
  // The folder holds the inputs and nothing else, so no output was created beside them.
  QCOMPARE(std::distance(std::filesystem::directory_iterator(dir.path()), {}), entries);
}

// Unlike a broken AFM sample, which stops the run, a PT3 file that cannot be read costs one
// message: the third entry is still converted and the completion message follows.
void StartRunTest::unreadablePt3IsReportedAndTheRunGoesOn() {
  TempDir dir;
  rastelo::testing::WriteFile(dir / "bad.pt3", std::string(1000, 'x'));
  Window window;
  window.form.AppendEntries(
      {AfmWith(dir, "a.plt", "3E-9"), dir / "bad.pt3", AfmWith(dir, "c.plt", "3E-9")});
  int progressWindowShown = 0;
  EventCounter shows(window.probar, [&](QEvent& event) {
    if (event.type() == QEvent::Show) ++progressWindowShown;
  });
  QList<int> progressAtMessages;
  window.dialogs.onMessage = [&](const ShownMessage&) { progressAtMessages << window.Progress(); };
  window.Start();

  QCOMPARE(window.dialogs.messages.size(), std::size_t{2});
  QCOMPARE(window.dialogs.messages[0].text, QString("Cant read file"));
  QCOMPARE(window.dialogs.messages[0].caption, QString("Error"));
  QCOMPARE(window.dialogs.messages[0].kind, MessageKind::Error);
  QCOMPARE(window.dialogs.messages[1].text, QString("Convertierung beendet"));
  // The bar already counts the entry being worked on: the error in the second of three comes at
  // 200 / 3 = 66.
  QCOMPARE(progressAtMessages, (QList<int>{66, 100}));
  QVERIFY(rastelo::testing::Exists(dir / "a.stp"));
  QVERIFY(rastelo::testing::Exists(dir / "c.stp"));
  // Output of a PT3 file keeps the whole input name and adds .stp, while a.plt becomes a.stp; so
  // this is the name to look for.
  QVERIFY(!rastelo::testing::Exists(dir / "bad.pt3.stp"));
  // A file refused by its headers never shows the progress window.
  QCOMPARE(progressWindowShown, 0);
}

void StartRunTest::progressWindowShowsWhileAPt3FileIsRead() {
  TempDir dir;
  rastelo::gen::SampleShape shape;
  shape.records = 40000;
  const std::string file = rastelo::gen::GeneratePt3(dir / "photons", shape);
  Window window;
  // Without this a quick read could end within the delay and the window would not appear at all.
  window.probar.SetShowDelay(0);
  window.form.AppendEntries({file});

  QStringList events;  // what happened to the progress window, in order
  QPoint centreWhenShown;
  EventCounter watcher(window.probar, [&](QEvent& event) {
    if (event.type() == QEvent::Show) {
      // Title and range are read at the moment of showing, so they must be set before the window
      // appears, not after.
      events << "shown " + window.probar.windowTitle() + " to " +
                    QString::number(window.probar.bar()->maximum());
      // Taken now because the position matters while the window is on screen; by the end of the
      // run it is hidden.
      centreWhenShown = window.probar.geometry().center();
    }
    if (event.type() == QEvent::Hide) events << "hidden";
  });
  QList<int> positions;
  connect(window.probar.bar(), &QProgressBar::valueChanged, this,
          [&](int value) { positions << value; });
  QStringList barTexts;
  bool mainWindowWorking = true;
  EachTurn turn([&] {
    if (!window.probar.isVisible()) return;
    barTexts << window.probar.bar()->text();
    mainWindowWorking = mainWindowWorking && window.Status() == "Working...";
  });
  window.Start();

  QCOMPARE(events, (QStringList{"shown Load and Process File .pt3 file to 40000", "hidden"}));
  QVERIFY(!window.probar.isVisible());
  QVERIFY(mainWindowWorking);
  // The bar may not run backwards, and the last value is the number of records, with no reset to 0
  // when the window hides.
  QVERIFY(std::is_sorted(positions.begin(), positions.end()));
  QCOMPARE(positions.last(), 40000);
  QVERIFY(!barTexts.isEmpty());
  // The texts are sampled at turns while the window is visible, so the loop has to turn once more
  // between the final position and the hiding.
  QCOMPARE(barTexts.last(), QString("40000"));
  const QPoint screenCentre = window.probar.screen()->availableGeometry().center();
  // Centres are whole pixels, so halving an even width or height may shift them by one in each
  // direction; hence 2 in all.
  QVERIFY((centreWhenShown - screenCentre).manhattanLength() <= 2);
  QVERIFY(rastelo::testing::Exists(dir / "photons.pt3.stp"));
}

void StartRunTest::progressWindowAppearsOnlyForALongRead_data() {
  QTest::addColumn<int>("showDelay");
  QTest::addColumn<int>("stallPerTurn");  // milliseconds the GUI spends at each turn
  QTest::addColumn<bool>("shown");
  // A minute of delay is far more than two small files take, even on a slow machine; the next row
  // makes the first turn alone, at 2 ms, outlast a delay of 1 ms.
  QTest::newRow("read within the delay") << 60000 << 0 << false;
  QTest::newRow("read longer than the delay") << 1 << 2 << true;
}

void StartRunTest::progressWindowAppearsOnlyForALongRead() {
  QFETCH(int, showDelay);
  QFETCH(int, stallPerTurn);
  QFETCH(bool, shown);
  TempDir dir;
  rastelo::gen::SampleShape shape;
  Window window;
  window.probar.SetShowDelay(showDelay);
  window.form.AppendEntries({rastelo::gen::GeneratePt3(dir / "photons", shape),
                             rastelo::gen::GeneratePt3(dir / "more", shape)});
  int appeared = 0;
  EventCounter watcher(window.probar, [&](QEvent& event) {
    if (event.type() == QEvent::Show) ++appeared;
  });
  EachTurn turn([&] { QThread::msleep(static_cast<unsigned long>(stallPerTurn)); });
  window.Start();

  // Two files give two appearances: the window hides after the first read and the delay counts
  // anew for the second.
  QCOMPARE(appeared, shown ? 2 : 0);
  QVERIFY(!window.probar.isVisible());
  QVERIFY(rastelo::testing::Exists(dir / "photons.pt3.stp"));
  QVERIFY(rastelo::testing::Exists(dir / "more.pt3.stp"));
}

// Each row breaks the middle one of three AFM files in another way.
void StartRunTest::anErrorEndsTheRunAndTheWindowGoesOn_data() {
  QTest::addColumn<QString>("brokenSample");  // empty: the file ends early
  QTest::addColumn<QString>("shown");         // part of the message; %1 is the file
  QTest::newRow("sample that is no number") << "abc"
                                            << "\"abc\" is an invalid float";
  QTest::newRow("file that ends early") << ""
                                        << "%1";
}

void StartRunTest::anErrorEndsTheRunAndTheWindowGoesOn() {
  QFETCH(QString, brokenSample);
  QFETCH(QString, shown);
  TempDir dir;
  const std::string broken = dir / "broken.plt";
  // These header lines name the columns, but the file stops before any rows or samples.
  if (brokenSample.isEmpty())
    rastelo::testing::WriteFile(broken, "AFM image\r\nexported\r\nColumns: 2\r\n");
  else
    AfmWith(dir, "broken.plt", brokenSample.toStdString());
  Window window;
  // Both good files are written here, before the run, so c.plt exists although the run never gets
  // to it.
  window.form.AppendEntries({AfmWith(dir, "a.plt", "3E-9"), broken, AfmWith(dir, "c.plt", "3E-9")});
  window.Start();

  QCOMPARE(window.dialogs.messages.size(), std::size_t{1});
  const ShownMessage& message = window.dialogs.messages[0];
  QCOMPARE(message.caption, QString("Error"));
  QCOMPARE(message.kind, MessageKind::Error);
  QVERIFY2(message.text.contains(shown.replace("%1", Q(broken))), qPrintable(message.text));
  QVERIFY2(message.text.startsWith(Q(broken) + ": "), qPrintable(message.text));
  // The name stands in front of the message, so the reason after it must not name the file again,
  // even where the reader's own error could.
  QCOMPARE(message.text.count(Q(broken)), 1);  // the file is named once
  // The status line and the bar say that the run stopped where it stopped.
  QCOMPARE(window.Status(), QString("Stopped..."));
  // The second of three entries failed, and 200 / 3 = 66. A completed run goes back to 0, a
  // stopped one keeps its place.
  QCOMPARE(window.Progress(), 66);
  auto* bar = Find<QProgressBar>(window.form, "progress");
  QVERIFY(bar->isTextVisible());
  QCOMPARE(bar->text(), QString("Stopped at 66%"));
  QVERIFY(rastelo::testing::Exists(dir / "a.stp"));
  QVERIFY(!rastelo::testing::Exists(dir / "c.stp"));

  // Usable again: the controls are back, and the next run goes through.
  QVERIFY(!window.form.Busy());
  QVERIFY(Find<QPushButton>(window.form, "start")->isEnabled());
  // Qt takes the focus from a button that is disabled, as START is during a run, so the form has
  // to give it back for the keyboard to work on.
  QCOMPARE(window.form.focusWidget(), Find<QPushButton>(window.form, "start"));
  QTest::mouseClick(Find<QPushButton>(window.form, "clearlist"), Qt::LeftButton);
  // A fresh run over the file left out before; it shows that no state of the stopped run carries
  // over, the "Stopped at" text of the bar included.
  window.form.AppendEntries({dir / "c.plt"});
  window.Start();
  QCOMPARE(window.dialogs.messages.size(), std::size_t{2});
  QCOMPARE(window.dialogs.messages[1].text, QString("Convertierung beendet"));
  QVERIFY(rastelo::testing::Exists(dir / "c.stp"));
  QCOMPARE(window.Status(), QString("Ready..."));
  QVERIFY(!bar->isTextVisible());
}

// A name that is not valid UTF-8 (as old instrument PCs wrote Latin-1 names)
// is converted under its own bytes, and messages show it readably.
void StartRunTest::namesThatAreNotUtf8AreConverted() {
  TempDir dir;
  const std::string latin1 = AfmWith(dir, "lat\xE4.plt", "3E-9");
  const std::string broken = dir / "kaputt\xE9.plt";
  rastelo::testing::WriteFile(broken, "AFM image\r\nexported\r\nColumns: 2\r\n");
  Window window;
  // The broken file comes second, as its error ends the run and the good one must be converted by
  // then. For the same reason there is one message and no completion.
  window.form.AppendEntries({latin1, broken});
  window.Start();
  QVERIFY(rastelo::testing::Exists(dir / "lat\xE4.stp"));
  QCOMPARE(window.dialogs.messages.size(), std::size_t{1});
  const QString text = window.dialogs.messages[0].text;
  // Q(broken) would not do: it decodes UTF-8, and the lone E9 byte would become a replacement
  // character. The expected text is therefore put together with a real é.
  const QString shown = Q(dir.path().string()) + QString::fromUtf8("/kaputt\u00e9.plt");
  QVERIFY2(text.startsWith(shown + ": "), qPrintable(text));
}

void StartRunTest::controlsAreLockedDuringARun() {
  TempDir dir;
  Window window;
  const QStringList files = {Q(AfmWith(dir, "a.plt", "3E-9")), Q(AfmWith(dir, "b.plt", "3E-9")),
                             Q(AfmWith(dir, "c.plt", "3E-9"))};
  window.form.AppendEntries({dir / "a.plt", dir / "b.plt", dir / "c.plt"});
  // The scripted dialogs have answers ready, so a button that still worked would add an entry or
  // change the folder and be noticed below.
  window.dialogs.filesToChoose = std::vector<std::string>{dir / "a.plt"};
  window.dialogs.folderToChoose = dir / "elsewhere";
  QListWidget& list = *Find<QListWidget>(window.form, "filelist");
  // Delete and Return act on the current entry; without one they would do nothing even if the list
  // were not locked.
  list.setCurrentRow(1);

  const char* locked[] = {"addlist", "clearlist", "start", "Browse", "savepath", "saveas"};
  QStringList enabledDuringRun;
  bool acceptedDropsDuringRun = false;
  bool triedOnce = false;
  EachTurn turn([&] {
    if (!window.form.Busy() || triedOnce) return;
    // Set before the clicks, since one that got through could turn the loop and bring this action
    // round again.
    triedOnce = true;
    for (const char* name : locked)
      if (Find<QWidget>(window.form, name)->isEnabled()) enabledDuringRun << name;
    acceptedDropsDuringRun = window.form.acceptDrops();
    // Everything a user might do meanwhile.
    for (const char* name : {"clearlist", "addlist", "Browse", "start"})
      QTest::mouseClick(Find<QPushButton>(window.form, name), Qt::LeftButton);
    // The list is not among the controls expected to be disabled, so its keys and double click are
    // tried to see that they change and open nothing.
    QTest::keyClick(&list, Qt::Key_Delete);
    QTest::keyClick(&list, Qt::Key_Return);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {},
                       list.visualItemRect(list.item(1)).center());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Q(dir / "a.plt"))});
    QDropEvent drop(QPointF(300, 150), Qt::CopyAction, &data, Qt::LeftButton, {});
    // Sent straight to the form, past the acceptDrops check Qt makes for a real drag, so the
    // form's own handler has to refuse it.
    QApplication::sendEvent(&window.form, &drop);
  });
  window.Start();

  QVERIFY(triedOnce);
  QCOMPARE(enabledDuringRun, QStringList{});
  QVERIFY(!acceptedDropsDuringRun);
  QStringList entries;
  for (int i = 0; i < window.form.EntryCount(); ++i) entries << Q(window.form.Entry(i));
  QCOMPARE(entries, files);
  for (const char* output : {"a.stp", "b.stp", "c.stp"})
    QVERIFY(rastelo::testing::Exists(dir / output));
  QVERIFY(window.dialogs.openRequests.empty());
  QVERIFY(window.dialogs.folderStarts.empty());
  QVERIFY(window.viewer.shown.empty());
  QCOMPARE(window.dialogs.messages.size(), std::size_t{1});  // one run, one completion
  for (const char* name : locked) QVERIFY2(Find<QWidget>(window.form, name)->isEnabled(), name);
  QVERIFY(window.form.acceptDrops());
}

void StartRunTest::closingDuringARunClosesWhenItHasEnded() {
  TempDir dir;
  Window window;
  window.form.AppendEntries({AfmWith(dir, "a.plt", "3E-9"), AfmWith(dir, "b.plt", "3E-9")});
  // Both start at the value that fails the test, so a run that never turned the loop cannot pass.
  bool closedAtOnce = true;
  bool visibleDuringRun = false;
  EachTurn turn([&] {
    if (!window.form.Busy()) return;
    // Closes once: the refused close leaves the window visible, which sets the flag below and
    // skips this on later turns.
    if (!visibleDuringRun) closedAtOnce = window.form.close();
    visibleDuringRun = window.form.isVisible();
  });
  window.Start();

  QVERIFY(!closedAtOnce);
  QVERIFY(visibleDuringRun);
  QVERIFY(!window.form.isVisible());
  QVERIFY(rastelo::testing::Exists(dir / "b.stp"));
  // One run gives one completion message, so the other, which comes first, is from the attempt to
  // close.
  QCOMPARE(window.dialogs.messages.size(), std::size_t{2});
  QCOMPARE(window.dialogs.messages[1].text, QString("Convertierung beendet"));
}

void StartRunTest::eventLoopTurnsAndWindowsRepaintDuringLongRuns() {
  TempDir dir;
  // A batch of many files.
  {
    Window window;
    rastelo::gen::SampleShape shape;
    shape.columns = 8;
    shape.rows = 8;
    constexpr int kFiles = 200;
    for (int i = 0; i < kFiles; ++i) {
      std::string stem = "a";  // (not "a" + ...: GCC 12 warns falsely on that)
      stem += std::to_string(i);
      window.form.AppendEntries({rastelo::gen::GenerateAfm(dir / stem, shape)});
    }
    int repaints = 0;
    EventCounter paints(*Find<QProgressBar>(window.form, "progress"), [&](QEvent& event) {
      if (event.type() == QEvent::Paint && window.form.Busy()) ++repaints;
    });
    EachTurn turn;
    window.Start();
    // At least one turn for each of the 200 entries.
    QVERIFY2(turn.turns >= kFiles, qPrintable(QString::number(turn.turns)));
    // Fewer paints than files are expected: 200 files move the bar through 100 percent values, and
    // Qt merges paints that are close together. 20 is enough to show that the window stays alive.
    QVERIFY2(repaints >= kFiles / 10, qPrintable(QString::number(repaints)));
  }
  // One long PT3 file; the GUI spends a millisecond at each turn, as a
  // slow machine might.
  {
    Window window;
    window.probar.SetShowDelay(0);
    rastelo::gen::SampleShape shape;
    shape.records = 400000;
    window.form.AppendEntries({rastelo::gen::GeneratePt3(dir / "long", shape)});
    int turnsWhileReading = 0;
    EachTurn turn([&] {
      if (!window.probar.isVisible()) return;
      ++turnsWhileReading;
      // Slows the read down, so that it lasts at least as many milliseconds as there are turns: 50
      // ms or more with the bound below.
      QThread::msleep(1);
    });
    int repaints = 0;
    EventCounter paints(*window.probar.bar(), [&](QEvent& event) {
      if (event.type() == QEvent::Paint) ++repaints;
    });
    window.Start();
    QVERIFY2(turnsWhileReading >= 50, qPrintable(QString::number(turnsWhileReading)));
    // The bound is low because the progress window limits its redraws to one per
    // kRedrawIntervalMs, however many positions are reported.
    QVERIFY2(repaints >= 2, qPrintable(QString::number(repaints)));
  }
}

// This makes a plain QApplication, not the program's own, which shows errors that leave a handler;
// so the form itself must catch and show the errors of a run.
QTEST_MAIN(StartRunTest)
#include "startrun_test.moc"
