// The main window Form1 without a conversion run: its controls, the file
// list (drop, Add, Clear, Delete), the folder chooser, viewing an entry, and
// errors that leave a handler.

#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <memory>

#include "app/gui/mainform.h"
#include "gui_fakes.h"
#include "testutil.h"

using rastelo::MessageIcon;
using rastelo::TForm1;
using rastelo::testing::Find;
using rastelo::testing::RecordingViewer;
using rastelo::testing::ScriptedDialogs;

namespace {

QStringList Entries(const TForm1& form) {
  QStringList entries;
  for (int i = 0; i < form.EntryCount(); ++i) entries << QString::fromStdString(form.Entry(i));
  return entries;
}

// The window as the program has it: with a viewer, shown on the screen.
struct Window {
  Window() : form(dialogs) {
    form.ConnectViewer(viewer);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) throw std::runtime_error("window not shown");
  }
  QListWidget& list() { return *Find<QListWidget>(form, "filelist"); }
  void Select(int row) {
    QListWidget& box = list();
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {},
                      box.visualItemRect(box.item(row)).center());
  }
  void DoubleClick(QPoint at) { QTest::mouseDClick(list().viewport(), Qt::LeftButton, {}, at); }
  void DoubleClickRow(int row) { DoubleClick(list().visualItemRect(list().item(row)).center()); }
  void Drop(const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(300, 150), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&form, &enter);
    if (!enter.isAccepted()) return;
    QDropEvent drop(QPointF(300, 150), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&form, &drop);
  }

  ScriptedDialogs dialogs;
  RecordingViewer viewer;
  TForm1 form;
};

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT
 private slots:
  void controlsSitWhereTheWindowPutsThem_data();
  void controlsSitWhereTheWindowPutsThem();
  void windowStartsAsDescribed();
  void droppedPathsAreAppendedInOrder();
  void addDialog_data();
  void addDialog();
  void addDialogTypeList_data();
  void addDialogTypeList();
  void clearEmptiesTheListAndDisablesNextAndLast();
  void browseStartFolder_data();
  void browseStartFolder();
  void browseAnswer_data();
  void browseAnswer();
  void doubleClickAndEnterViewTheSelectedEntry();
  void deleteRemovesTheSelectedEntry_data();
  void deleteRemovesTheSelectedEntry();
  void controlsAreLockedWhileAFileIsShown();
  void anErrorLeavingAHandlerIsShownAndTheWindowGoesOn();
  void theViewerReachesTheListCaptionAndStatus();
};

void MainFormTest::controlsSitWhereTheWindowPutsThem_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("text");
  QTest::newRow("addlist") << "QPushButton" << QRect(8, 8, 113, 33) << "Add";
  QTest::newRow("Label2") << "QLabel" << QRect(128, 10, 142, 14)
                          << "Double Click on a File to View";
  QTest::newRow("clearlist") << "QPushButton" << QRect(496, 8, 105, 33) << "Clear";
  QTest::newRow("filelist") << "QListWidget" << QRect(8, 48, 593, 225) << "";
  QTest::newRow("start") << "QPushButton" << QRect(8, 288, 137, 57) << "START!";
  QTest::newRow("Label1") << "QLabel" << QRect(240, 288, 41, 14) << "Save to:";
  QTest::newRow("savepath") << "QLineEdit" << QRect(304, 288, 217, 21) << "";
  QTest::newRow("Browse") << "QPushButton" << QRect(528, 288, 73, 25) << "Browse";
  QTest::newRow("saveas") << "QComboBox" << QRect(306, 324, 190, 21) << "Save as STP";
  QTest::newRow("progress") << "QProgressBar" << QRect(8, 360, 521, 17) << "";
  QTest::newRow("status") << "QLabel" << QRect(560, 360, 46, 14) << "Waiting...";
}

void MainFormTest::controlsSitWhereTheWindowPutsThem() {
  QFETCH(QString, kind);
  QFETCH(QRect, geometry);
  QFETCH(QString, text);
  Window window;
  auto* control = Find<QWidget>(window.form, QTest::currentDataTag());
  QVERIFY(control->inherits(kind.toLatin1()));
  QCOMPARE(control->pos(), geometry.topLeft());
  QCOMPARE(control->height(), geometry.height());
  if (auto* label = qobject_cast<QLabel*>(control)) {
    // A label grows with its text, as wide as the text needs.
    QCOMPARE(label->text(), text);
    QVERIFY(label->width() >= geometry.width());
    QVERIFY(label->width() >= label->sizeHint().width());
    return;
  }
  QCOMPARE(control->width(), geometry.width());
  if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), text);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) QCOMPARE(edit->text(), text);
  if (auto* box = qobject_cast<QComboBox*>(control)) QCOMPARE(box->currentText(), text);
}

void MainFormTest::windowStartsAsDescribed() {
  Window window;
  TForm1& form = window.form;
  QCOMPARE(form.size(), QSize(631, 384));
  QCOMPARE(form.font().family(), QString("MS Sans Serif"));
  QCOMPARE(form.font().pixelSize(), 11);
  auto* start = Find<QPushButton>(form, "start");
  QCOMPARE(start->font().family(), QString("Arial"));
  QCOMPARE(start->font().pixelSize(), 32);
  QCOMPARE(form.focusWidget(), start);
  QVERIFY(form.acceptDrops());
  // The icon's rendered sizes, from the smallest to the largest, are there.
  const auto iconSizes = form.windowIcon().availableSizes();
  QVERIFY(iconSizes.contains(QSize(16, 16)) && iconSizes.contains(QSize(256, 256)));

  auto* saveas = Find<QComboBox>(form, "saveas");
  QVERIFY(saveas->isEditable());
  QCOMPARE(saveas->count(), 2);
  QCOMPARE(saveas->itemText(0), QString("Save as STP"));
  QCOMPARE(saveas->itemText(1), QString("Save as TXT"));
  QCOMPARE(saveas->currentIndex(), 0);
  QVERIFY(saveas->completer() == nullptr);

  auto* progress = Find<QProgressBar>(form, "progress");
  QCOMPARE(progress->minimum(), 0);
  QCOMPARE(progress->maximum(), 100);
  QCOMPARE(progress->value(), 0);
  QCOMPARE(window.list().selectionMode(), QAbstractItemView::SingleSelection);
  QCOMPARE(form.AktFile(), 0);

  // Tab moves through the controls in this order; the progress bar between
  // Browse and saveas takes no focus.
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  QCOMPARE(QApplication::focusWidget(), start);
  QStringList visited;
  for (int i = 0; i < 7; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* control = QApplication::focusWidget();
    while (control && control->objectName().isEmpty()) control = control->parentWidget();
    visited << (control ? control->objectName() : QString());
  }
  QCOMPARE(visited, (QStringList{"filelist", "clearlist", "addlist", "savepath", "Browse", "saveas",
                                 "start"}));
}

void MainFormTest::droppedPathsAreAppendedInOrder() {
  Window window;
  window.form.AppendEntries({"/data/first.plt"});
  // Nothing is filtered: a folder, an unknown kind and a repeated path all
  // become entries.
  window.Drop({"/data/b.tf0", "/data", "/data/notes.doc", "/data/b.tf0"});
  QCOMPARE(Entries(window.form), QStringList({"/data/first.plt", "/data/b.tf0", "/data",
                                              "/data/notes.doc", "/data/b.tf0"}));
}

void MainFormTest::addDialog_data() {
  QTest::addColumn<int>("chosen");  // -1: cancelled
  QTest::addColumn<bool>("nextEnabled");
  QTest::newRow("cancelled") << -1 << false;
  QTest::newRow("one file") << 1 << false;
  QTest::newRow("two files") << 2 << false;
  QTest::newRow("three files") << 3 << true;
}

void MainFormTest::addDialog() {
  QFETCH(int, chosen);
  QFETCH(bool, nextEnabled);
  rastelo::testing::TempDir dir;
  const QString folder = QString::fromStdString(dir.path().string());
  Window window;
  window.form.AppendEntries({"/data/first.plt"});
  QStringList files;
  for (int i = 0; i < chosen; ++i) files << folder + QString("/f%1.plt").arg(i);
  if (chosen >= 0) window.dialogs.filesToChoose = files;

  QTest::mouseClick(Find<QPushButton>(window.form, "addlist"), Qt::LeftButton);
  QCOMPARE(Entries(window.form), QStringList{"/data/first.plt"} + files);
  QCOMPARE(window.viewer.nextEnabled.has_value(), nextEnabled);
  if (nextEnabled) QVERIFY(*window.viewer.nextEnabled);

  // The next dialog opens where the files were chosen; a cancelled one
  // changes nothing, not even the working folder of the program.
  const QString workingFolder = QDir::currentPath();
  window.dialogs.filesToChoose.reset();
  QTest::mouseClick(Find<QPushButton>(window.form, "addlist"), Qt::LeftButton);
  QCOMPARE(window.dialogs.openRequests.size(), std::size_t{2});
  const rastelo::OpenFilesRequest& first = window.dialogs.openRequests[0];
  QCOMPARE(first.startFolder, QString());
  QCOMPARE(first.filter,
           QString("Alle bekannten Dateitypen (*.plt *.tlf0 *.dat *.stp *pt3)|"
                   "*.plt;*.tlf0;*.dat;*.stp;*.pt3|AFM Bilder (*.plt)|*.plt|SCAN Bilder "
                   "(*.dat)|*.dat|SCALA Bilder (*.tlf0)|*.tlf0|WSxM Bilder (*.stp)|*.stp|"
                   "Symphotime (*.pt3)|*.pt3|Alle Dateien (*.*)|*.*"));
  QCOMPARE(first.filterIndex, 1);
  QCOMPARE(window.dialogs.openRequests[1].startFolder, chosen > 0 ? folder : QString());
  QCOMPARE(QDir::currentPath(), workingFolder);
}

void MainFormTest::addDialogTypeList_data() {
  QTest::addColumn<int>("entry");
  QTest::addColumn<QString>("description");
  QTest::addColumn<QStringList>("shown");
  QTest::addColumn<QStringList>("hidden");
  QTest::newRow("known") << 0 << "Alle bekannten Dateitypen (*.plt *.tlf0 *.dat *.stp *pt3)"
                         << QStringList{"a.plt", "B.TLF0", "c.dat", "d.Stp", "e.pt3", "F.PT3"}
                         << QStringList{"a.tlf1", "b.tf0", "c.sca", "notpt3", "x.txt"};
  QTest::newRow("afm") << 1 << "AFM Bilder (*.plt)" << QStringList{"a.plt", "A.PLT"}
                       << QStringList{"a.stp"};
  QTest::newRow("scan") << 2 << "SCAN Bilder (*.dat)" << QStringList{"s.dat"}
                        << QStringList{"s.sca"};
  QTest::newRow("scala") << 3 << "SCALA Bilder (*.tlf0)" << QStringList{"s.tlf0"}
                         << QStringList{"s.tlf1", "s.tb0"};
  QTest::newRow("wsxm") << 4 << "WSxM Bilder (*.stp)" << QStringList{"w.STP"}
                        << QStringList{"w.stp.txt"};
  QTest::newRow("photons") << 5 << "Symphotime (*.pt3)" << QStringList{"p.pt3"}
                           << QStringList{"p.pt2"};
  QTest::newRow("all") << 6 << "Alle Dateien (*.*)" << QStringList{"x.tf1", "y.sca"}
                       << QStringList{};
}

// The Qt dialog selects by the last parenthesised group of each name filter.
void MainFormTest::addDialogTypeList() {
  QFETCH(int, entry);
  QFETCH(QString, description);
  QFETCH(QStringList, shown);
  QFETCH(QStringList, hidden);
  const auto entries = rastelo::ParseFileTypes(rastelo::kAddDialogFilter);
  QCOMPARE(entries.size(), std::size_t{7});
  QCOMPARE(entries[static_cast<std::size_t>(entry)].description, description);
  const QString filter = rastelo::QtNameFilters(entries)[entry];
  QVERIFY(filter.startsWith(description + " ("));
  const QRegularExpression lastGroup(R"(\(([^()]*)\)$)");
  const QStringList patterns = lastGroup.match(filter).captured(1).split(' ');
  auto selected = [&](const QString& name) {
    for (const QString& pattern : patterns)
      if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
              .match(name)
              .hasMatch())
        return true;
    return false;
  };
  for (const QString& name : shown) QVERIFY2(selected(name), qPrintable(name));
  for (const QString& name : hidden) QVERIFY2(!selected(name), qPrintable(name));
}

void MainFormTest::clearEmptiesTheListAndDisablesNextAndLast() {
  Window window;
  window.form.AppendEntries({"/a.plt", "/b.plt", "/c.plt"});
  window.form.SetAktFile(2);
  QTest::mouseClick(Find<QPushButton>(window.form, "clearlist"), Qt::LeftButton);
  QCOMPARE(window.form.EntryCount(), 0);
  QCOMPARE(window.viewer.nextEnabled, std::optional<bool>(false));
  QCOMPARE(window.viewer.lastEnabled, std::optional<bool>(false));
  QCOMPARE(window.form.AktFile(), 2);
}

void MainFormTest::browseStartFolder_data() {
  QTest::addColumn<QString>("savepath");
  QTest::addColumn<bool>("filesAdded");
  QTest::addColumn<QString>("expected");  // "<added>" and "<home>" stand for those folders
  QTest::newRow("output folder typed") << "/data/out" << true << "/data/out";
  QTest::newRow("folder of the added files") << "" << true << "<added>/";
  QTest::newRow("nothing to start from") << "" << false << "<home>";
}

void MainFormTest::browseStartFolder() {
  QFETCH(QString, savepath);
  QFETCH(bool, filesAdded);
  QFETCH(QString, expected);
  rastelo::testing::TempDir dir;
  const QString added = QString::fromStdString(dir.path().string());
  Window window;
  if (filesAdded) {
    window.dialogs.filesToChoose = QStringList{added + "/a.plt"};
    QTest::mouseClick(Find<QPushButton>(window.form, "addlist"), Qt::LeftButton);
  }
  Find<QLineEdit>(window.form, "savepath")->setText(savepath);
  QTest::mouseClick(Find<QPushButton>(window.form, "Browse"), Qt::LeftButton);
  expected.replace("<added>", added).replace("<home>", QDir::homePath());
  QCOMPARE(window.dialogs.folderStarts, std::vector<QString>{expected});
  QCOMPARE(Find<QLineEdit>(window.form, "savepath")->text(), savepath);  // cancelled
}

void MainFormTest::browseAnswer_data() {
  QTest::addColumn<QString>("chosen");  // below the scratch folder
  QTest::addColumn<bool>("taken");
  QTest::newRow("existing folder") << "out" << true;
  QTest::newRow("missing folders are made") << "new/deeper/out" << true;
  QTest::newRow("folder that cannot be made") << "file/out" << false;
}

void MainFormTest::browseAnswer() {
  QFETCH(QString, chosen);
  QFETCH(bool, taken);
  rastelo::testing::TempDir dir;
  std::filesystem::create_directory(dir / "out");
  rastelo::testing::WriteFile(dir / "file", "not a folder");
  const QString folder = QString::fromStdString(dir / chosen.toStdString());
  Window window;
  Find<QLineEdit>(window.form, "savepath")->setText("/before");
  window.dialogs.folderToChoose = folder;
  QTest::mouseClick(Find<QPushButton>(window.form, "Browse"), Qt::LeftButton);
  QCOMPARE(QFileInfo(folder).isDir(), taken);
  QCOMPARE(Find<QLineEdit>(window.form, "savepath")->text(), taken ? folder : QString("/before"));
  if (taken) {
    QVERIFY(window.dialogs.messages.empty());
  } else {
    QCOMPARE(window.dialogs.messages.size(), std::size_t{1});
    QCOMPARE(window.dialogs.messages[0].caption, QString("Error"));
    QCOMPARE(window.dialogs.messages[0].icon, MessageIcon::Error);
    QVERIFY2(window.dialogs.messages[0].text.contains(folder),
             qPrintable(window.dialogs.messages[0].text));
  }
}

void MainFormTest::doubleClickAndEnterViewTheSelectedEntry() {
  Window window;
  window.form.AppendEntries({"/a.plt", "/b.tf0", "/c.pt3"});
  window.form.SetAktFile(2);

  // Nothing selected: nothing happens.
  window.DoubleClick(QPoint(300, 200));
  QVERIFY(window.viewer.shown.empty());
  QCOMPARE(Find<QLabel>(window.form, "status")->text(), QString("Waiting..."));
  QCOMPARE(window.form.AktFile(), 2);

  window.DoubleClickRow(1);
  QCOMPARE(window.viewer.shown, std::vector<std::string>{"/b.tf0"});
  QCOMPARE(window.form.AktFile(), 1);
  QCOMPARE(Find<QLabel>(window.form, "status")->text(), QString("Viewing..."));

  Find<QLabel>(window.form, "status")->setText("Ready...");
  window.Select(0);
  QTest::keyClick(&window.list(), Qt::Key_Return);
  QCOMPARE(window.viewer.shown, (std::vector<std::string>{"/b.tf0", "/a.plt"}));
  QCOMPARE(window.form.AktFile(), 0);
  QCOMPARE(Find<QLabel>(window.form, "status")->text(), QString("Viewing..."));
}

void MainFormTest::deleteRemovesTheSelectedEntry_data() {
  QTest::addColumn<int>("aktFile");
  QTest::addColumn<int>("row");
  QTest::addColumn<QStringList>("left");
  QTest::addColumn<int>("aktFileAfter");
  QTest::addColumn<bool>("nextDisabled");
  QTest::addColumn<bool>("lastDisabled");
  // The viewer stays on its file when an entry before it goes.
  QTest::newRow("before the shown entry")
      << 2 << 0 << QStringList{"/b", "/c", "/d"} << 1 << false << false;
  QTest::newRow("after the shown entry")
      << 1 << 3 << QStringList{"/a", "/b", "/c"} << 1 << false << false;
  // Next would step past the shorter list.
  QTest::newRow("last entry while the one before it is shown")
      << 2 << 3 << QStringList{"/a", "/b", "/c"} << 2 << true << false;
  QTest::newRow("the shown last entry")
      << 3 << 3 << QStringList{"/a", "/b", "/c"} << 3 << true << false;
}

void MainFormTest::deleteRemovesTheSelectedEntry() {
  QFETCH(int, aktFile);
  QFETCH(int, row);
  QFETCH(QStringList, left);
  QFETCH(int, aktFileAfter);
  QFETCH(bool, nextDisabled);
  QFETCH(bool, lastDisabled);
  Window window;
  window.form.AppendEntries({"/a", "/b", "/c", "/d"});
  window.form.SetAktFile(aktFile);
  window.Select(row);
  QTest::keyClick(&window.list(), Qt::Key_Delete);
  QCOMPARE(Entries(window.form), left);
  QCOMPARE(window.form.AktFile(), aktFileAfter);
  QCOMPARE(window.viewer.nextEnabled == std::optional<bool>(false), nextDisabled);
  QCOMPARE(window.viewer.lastEnabled == std::optional<bool>(false), lastDisabled);
  QVERIFY(!window.viewer.nextEnabled.value_or(false));
  QVERIFY(!window.viewer.lastEnabled.value_or(false));
  // The entry that took its place is selected, so Delete goes on removing.
  QTest::keyClick(&window.list(), Qt::Key_Delete);
  QCOMPARE(window.form.EntryCount(), 2);
}

// Showing a PT3 file lets the event loop turn while it is read; nothing the
// user does meanwhile may change the list or start a second read.
void MainFormTest::controlsAreLockedWhileAFileIsShown() {
  Window window;
  window.form.AppendEntries({"/a.plt", "/b.plt"});
  QStringList enabledWhileShowing;
  window.viewer.whileShowing = [&] {
    window.viewer.whileShowing = nullptr;
    for (const char* name : {"addlist", "clearlist", "start", "Browse", "savepath", "saveas"})
      if (Find<QWidget>(window.form, name)->isEnabled()) enabledWhileShowing << name;
    QTest::mouseClick(Find<QPushButton>(window.form, "clearlist"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(window.form, "start"), Qt::LeftButton);
    window.DoubleClickRow(0);
    QTest::keyClick(&window.list(), Qt::Key_Delete);
  };
  window.DoubleClickRow(1);
  QCOMPARE(enabledWhileShowing, QStringList{});
  QCOMPARE(window.viewer.shown, std::vector<std::string>{"/b.plt"});
  QCOMPARE(window.form.EntryCount(), 2);
  QVERIFY(window.dialogs.messages.empty());  // no run was started
  QVERIFY(!window.form.Busy());
  QVERIFY(Find<QPushButton>(window.form, "start")->isEnabled());
  QCOMPARE(window.form.AktFile(), 1);
}

void MainFormTest::anErrorLeavingAHandlerIsShownAndTheWindowGoesOn() {
  Window window;
  window.form.AppendEntries({"/a.plt", "/b.plt"});
  window.viewer.failWith = "\"/b.plt\" cannot be read";
  window.DoubleClickRow(1);
  QCOMPARE(window.dialogs.messages.size(), std::size_t{1});
  QCOMPARE(window.dialogs.messages[0].text, QString("\"/b.plt\" cannot be read"));
  QCOMPARE(window.dialogs.messages[0].caption, QString("Error"));
  QCOMPARE(window.dialogs.messages[0].icon, MessageIcon::Error);
  QTest::mouseClick(Find<QPushButton>(window.form, "clearlist"), Qt::LeftButton);
  QCOMPARE(window.form.EntryCount(), 0);
}

void MainFormTest::theViewerReachesTheListCaptionAndStatus() {
  Window window;
  window.form.AppendEntries({"/a.plt", "/b.plt", "/c.plt"});
  QCOMPARE(window.form.EntryCount(), 3);
  QCOMPARE(window.form.Entry(2), std::string("/c.plt"));
  QVERIFY_THROWS_EXCEPTION(std::out_of_range, window.form.Entry(3));
  QVERIFY_THROWS_EXCEPTION(std::out_of_range, window.form.Entry(-1));

  window.form.SelectEntry(2);
  QTest::keyClick(&window.list(), Qt::Key_Return);
  QCOMPARE(window.viewer.shown, std::vector<std::string>{"/c.plt"});

  window.form.SetMainCaption("c.plt - Rastelo");
  QCOMPARE(window.form.windowTitle(), QString("c.plt - Rastelo"));
  window.form.SetStatus("Ready... with a longer text");
  auto* status = Find<QLabel>(window.form, "status");
  QCOMPARE(status->text(), QString("Ready... with a longer text"));
  QVERIFY(status->width() >= status->sizeHint().width());
}

QTEST_MAIN(MainFormTest)
#include "mainform_test.moc"
