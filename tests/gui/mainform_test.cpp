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
#include <cstdlib>
#include <memory>

#include "app/gui/mainform.h"
#include "gui_fakes.h"
#include "qtglue/text.h"
#include "readers/format.h"
#include "testutil.h"

using rastelo::MessageKind;
using rastelo::TForm1;
using rastelo::testing::Find;
using rastelo::testing::RecordingViewer;
using rastelo::testing::ScriptedDialogs;

namespace {

// Reads the list back through EntryCount and Entry rather than from the list widget, so a
// comparison sees the stored paths and not the displayed text. fromStdString decodes UTF-8, so a
// name with other bytes would be altered here; namesThatAreNotUtf8KeepTheirBytes therefore
// compares Entry directly.
QStringList Entries(const TForm1& form) {
  QStringList entries;
  for (int i = 0; i < form.EntryCount(); ++i) entries << QString::fromStdString(form.Entry(i));
  return entries;
}

// The window as the program has it: with a viewer, shown on the screen.
// How long a test waits for the window system to show or activate a
// window: a loaded machine may take seconds; the condition is what counts.
constexpr int kPatienceMs = 60000;

struct Window {
  // Throws instead of using QVERIFY: that macro would return from this constructor alone, and the
  // test would run on with a window that is not on the screen.
  Window() : form(dialogs) {
    form.ConnectViewer(viewer);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form, kPatienceMs))
      throw std::runtime_error("window not shown");
  }
  QListWidget& list() { return *Find<QListWidget>(form, "filelist"); }
  // Mouse events for a list go to its viewport, and visualItemRect gives coordinates of that
  // viewport, so the two fit together. The row must exist, since item() returns null for one
  // outside the list. The window must be laid out, which the constructor has waited for.
  void Select(int row) {
    QListWidget& box = list();
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {},
                      box.visualItemRect(box.item(row)).center());
  }
  // Takes a point of the viewport, not a row, so that a test can also hit the empty area below the
  // entries.
  void DoubleClick(QPoint at) { QTest::mouseDClick(list().viewport(), Qt::LeftButton, {}, at); }
  void DoubleClickRow(int row) { DoubleClick(list().visualItemRect(list().item(row)).center()); }
  // Goes through QString and QUrl, so it suits paths that are valid Unicode. A name with raw bytes
  // needs the overload below, with the URI list written by hand.
  void Drop(const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    Drop(data);
  }
  // Plays the two steps of a drag: the window first answers the enter event, and the drop follows
  // only if it accepted, as with a real drag. A refused drag thus leaves the list as it was,
  // without an error here. Both events hold a mere pointer to data; sendEvent returns after they
  // are handled, so a local QMimeData of the caller lives long enough.
  void Drop(const QMimeData& data) {
    QDragEnterEvent enter(QPoint(300, 150), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&form, &enter);
    if (!enter.isAccepted()) return;
    QDropEvent drop(QPointF(300, 150), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&form, &drop);
  }

  // The order of these members matters: form is built from dialogs and connected to viewer, so
  // both are constructed before it and destroyed after it. Tests change the script in dialogs
  // after construction, and the form follows the change at the next click.
  ScriptedDialogs dialogs;
  RecordingViewer viewer;
  TForm1 form;
};

}  // namespace

// Qt Test runs the private slots as tests, in the order declared; a slot ending in _data fills the
// table for the test of the same name, which then runs once per row. Tests that need a window
// build their own Window, so no list, script or recording passes from one to the next.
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
  void everyDeclaredRowShowsItsEndings();
  void namesThatAreNotUtf8KeepTheirBytes();
  void clearEmptiesTheListAndDisablesNextAndLast();
  void browseStartFolder_data();
  void browseStartFolder();
  void browseAnswer_data();
  void browseAnswer();
  void doubleClickAndEnterViewTheSelectedEntry();
  void deleteRemovesTheSelectedEntry_data();
  void deleteRemovesTheSelectedEntry();
  void controlsAreLockedWhileAFileIsShown();
  void aReadOfTheViewerLocksTheWindowAndClosingStopsIt();
  void anErrorLeavingAHandlerIsShownAndTheWindowGoesOn();
  void theViewerReachesTheListCaptionAndStatus();
};

// The name of a row is the object name of the control, by which the test finds it. Rectangles are
// x, y, width and height within the window. The text is compared for labels, buttons, the line
// edit and the combo box; for filelist and progress it is an unused blank.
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
  // inherits() also accepts a subclass, so a control may be replaced by a class derived from the
  // one in the table.
  QVERIFY(control->inherits(kind.toLatin1()));
  QCOMPARE(control->pos(), geometry.topLeft());
  QCOMPARE(control->height(), geometry.height());
  if (auto* label = qobject_cast<QLabel*>(control)) {
    // A label grows with its text, as wide as the text needs.
    QCOMPARE(label->text(), text);
    // The width in the table is a lower bound for a label: Label1 may be wider than 41 where the
    // font needs it. Position and height, checked above, must still match exactly.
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
  // family() returns the name that was asked for, even where the system substitutes another font,
  // so this holds on machines without it. pixelSize() would be -1 for a font sized in points, so
  // the sizes also show that they were set in pixels.
  QCOMPARE(form.font().family(), QString("MS Sans Serif"));
  QCOMPARE(form.font().pixelSize(), 11);
  auto* start = Find<QPushButton>(form, "start");
  QCOMPARE(start->font().family(), QString("Arial"));
  QCOMPARE(start->font().pixelSize(), 32);
  // The form's own focusWidget() is known even before the window is active.
  // QApplication::focusWidget(), used for the Tab order below, is not.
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
  // An editable combo box gets a completer by default, so a null one means that it was taken away
  // on purpose.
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
  // Without an active window QApplication::focusWidget() may be null, and the Tab keys below would
  // have no widget to go to.
  QVERIFY(QTest::qWaitForWindowActive(&form, kPatienceMs));
  QCOMPARE(QApplication::focusWidget(), start);
  QStringList visited;
  // Seven presses visit the six other stops and come back to start, which shows that the chain
  // closes.
  for (int i = 0; i < 7; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Focus may lie on an inner widget without a name; the climb through its parents finds the
    // named control around it. If there is none, an empty string is recorded and the comparison
    // below fails with a readable list.
    QWidget* control = QApplication::focusWidget();
    while (control && control->objectName().isEmpty()) control = control->parentWidget();
    visited << (control ? control->objectName() : QString());
  }
  QCOMPARE(visited, (QStringList{"filelist", "clearlist", "addlist", "savepath", "Browse", "saveas",
                                 "start"}));
}

void MainFormTest::droppedPathsAreAppendedInOrder() {
  Window window;
  // An entry that is already there shows that a drop adds to the list and does not replace it.
  window.form.AppendEntries({"/data/first.plt"});
  // Nothing is filtered: a folder, an unknown kind and a repeated path all
  // become entries.
  window.Drop({"/data/b.tf0", "/data", "/data/notes.doc", "/data/b.tf0"});
  QCOMPARE(Entries(window.form), QStringList({"/data/first.plt", "/data/b.tf0", "/data",
                                              "/data/notes.doc", "/data/b.tf0"}));
}

// nextEnabled tells whether the viewer hears about Next at all. The list starts with one entry:
// two chosen files make three entries and leave Next untouched, three make four and enable it.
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
  Window window;
  window.form.AppendEntries({"/data/first.plt"});
  std::vector<std::string> files;
  QStringList listed{"/data/first.plt"};
  for (int i = 0; i < chosen; ++i) {
    std::string name = "f";  // (not "f" + ...: GCC 12 warns falsely on that)
    name += std::to_string(i) + ".plt";
    // The files are never created in the folder: the names alone must be enough for the Add
    // dialog's answer to reach the list.
    files.push_back(dir / name);
    listed << QString::fromStdString(files.back());
  }
  // For -1 the script stays unset, which the dialog answers as a cancel. An empty vector would be
  // a different answer, so the two must not be mixed up.
  if (chosen >= 0) window.dialogs.filesToChoose = files;

  QTest::mouseClick(Find<QPushButton>(window.form, "addlist"), Qt::LeftButton);
  QCOMPARE(Entries(window.form), listed);
  // Compares whether Next was set, not its value: where it is not expected to be enabled, even a
  // call with false would fail the test.
  QCOMPARE(window.viewer.nextEnabled.has_value(), nextEnabled);
  if (nextEnabled) QVERIFY(*window.viewer.nextEnabled);

  // The next dialog opens where the files were chosen; a cancelled one
  // changes nothing, not even the working folder of the program.
  const QString workingFolder = QDir::currentPath();
  // Unsets the answer, so the second dialog is cancelled. It is opened for its request alone,
  // which records the folder it would start in.
  window.dialogs.filesToChoose.reset();
  QTest::mouseClick(Find<QPushButton>(window.form, "addlist"), Qt::LeftButton);
  QCOMPARE(window.dialogs.openRequests.size(), std::size_t{2});
  const rastelo::FileRequest& first = window.dialogs.openRequests[0];
  QCOMPARE(first.folder, std::string());
  QCOMPARE(first.types.size(), rastelo::AddDialogTypes().size());
  QCOMPARE(first.type, 0);
  // Here openRequests[1] shows what the first dialog left behind: the folder of the chosen files,
  // or still the empty start folder if that dialog was cancelled.
  QCOMPARE(window.dialogs.openRequests[1].folder, chosen > 0 ? dir.path().string() : "");
  QCOMPARE(QDir::currentPath(), workingFolder);
}

// entry is the position in the type list, with -1 for the last. shown and hidden are file names
// that the type must let through or hold back. The hidden ones are mostly near misses: "notpt3"
// lacks the dot, and "y.plt.bak" has the ending in the middle.
void MainFormTest::addDialogTypeList_data() {
  QTest::addColumn<int>("entry");
  QTest::addColumn<QString>("description");
  QTest::addColumn<QStringList>("shown");
  QTest::addColumn<QStringList>("hidden");
  // The first entry lists every type Rastelo reads, in any case: the
  // program's own endings first, in the order it has always listed them
  // (the text begins so), then those of the formats added since, which
  // everyDeclaredRowShowsItsEndings checks from their declarations.
  QTest::newRow("known") << 0
                         << "Alle bekannten Dateitypen (*.plt *.tlf0 *.tlf1 *.tlf2 *.tlf3 *.pt3 "
                            "*.tb0 *.tb1 *.tf0 *.tf1 *.dat *.stp "
                         << QStringList{"a.plt",  "B.TLF0", "c.dat", "d.Stp", "e.pt3", "F.PT3",
                                        "a.tlf1", "a.tlf3", "b.tf0", "b.TB1", "t.TOP", "n.sxm",
                                        "b.spm",  "g.gwy",  "p.ptu", "b.000", "b.999"}
                         << QStringList{"c.sca",     "b.par", "notpt3", "x.txt",
                                        "y.plt.bak", "b.01",  "b.0001", "b.00a"};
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
  QTest::newRow("wsxm images") << 6 << "WSxM Topographie (*.top *.ch1 *.ch2 *.cur)"
                               << QStringList{"w.top", "w.CUR"} << QStringList{"w.stp"};
  QTest::newRow("nanonis") << 7 << "Nanonis Bilder (*.sxm)" << QStringList{"n.sxm"}
                           << QStringList{"n.dat"};
  // The numbered ending is exactly three digits: b.001 and b.123 match, while b.01 is too short
  // and b.0001 too long.
  QTest::newRow("bruker") << 8 << "Bruker Bilder (*.spm *.[0-9][0-9][0-9])"
                          << QStringList{"b.SPM", "b.001", "b.123"}
                          << QStringList{"b.01", "b.0001", "b.spm.stp"};
  QTest::newRow("gwyddion") << 9 << "Gwyddion Dateien (*.gwy)" << QStringList{"g.gwy"}
                            << QStringList{"g.gwy.stp"};
  QTest::newRow("ptu") << 10 << "PicoQuant PTU (*.ptu)" << QStringList{"p.ptu"}
                       << QStringList{"p.pt3"};
  // The last entry, however many formats come before it.
  QTest::newRow("all") << -1 << "Alle Dateien (*.*)" << QStringList{"x.tf1", "y.sca", "README"}
                       << QStringList{};
}

void MainFormTest::addDialogTypeList() {
  QFETCH(int, entry);
  QFETCH(QString, description);
  QFETCH(QStringList, shown);
  QFETCH(QStringList, hidden);
  const std::vector<rastelo::FileType> types = rastelo::AddDialogTypes();
  // at() makes a missing row fail with an exception instead of reading past the list.
  const rastelo::FileType& type =
      types.at(entry < 0 ? types.size() - 1 : static_cast<std::size_t>(entry));
  if (entry == 0) {
    QVERIFY2(type.description.startsWith(description), qPrintable(type.description));
    QVERIFY(type.description.endsWith(")"));
  } else {
    QCOMPARE(type.description, description);
  }
  // README in the last row has no dot and must still be shown under "*.*", so FileTypeShows may
  // not take that pattern as a literal wildcard.
  for (const QString& name : shown)
    QVERIFY2(rastelo::FileTypeShows(type, name.toStdString()), qPrintable(name));
  for (const QString& name : hidden)
    QVERIFY2(!rastelo::FileTypeShows(type, name.toStdString()), qPrintable(name));
}

// Every format's endings, as it declares them: the first entry shows a file
// of each, in either case; a format's own row, at its position, begins with
// its label and shows its files and none of the other formats'; the rows are
// the first, the formats' and "Alle Dateien".
void MainFormTest::everyDeclaredRowShowsItsEndings() {
  const std::vector<rastelo::FileType> types = rastelo::AddDialogTypes();
  // Counts the formats with a row of their own, for the check of the total at the end.
  std::size_t rows = 0;
  for (const rastelo::FormatDeclaration* format : rastelo::Formats()) {
    // A file of each of its endings, in both cases (x.001 for the numbered).
    QStringList own;
    for (std::string_view extension : format->extensions)
      own << "x" + QString::fromLatin1(extension.data(), extension.size());
    if (!format->numberedStart.empty())
      own << "x.001"
          << "x.999";
    // Loops over a copy, because own grows in the loop body and appending may move the elements
    // being walked over. A name such as x.001 becomes X.001.
    for (const QString& name : QStringList(own)) own << name.toUpper();
    for (const QString& name : own)
      QVERIFY2(rastelo::FileTypeShows(types[0], name.toStdString()), qPrintable(name));
    // Position 0 is the place of the first entry, so for a format it means that it has no row of
    // its own; its endings then need to appear in the first entry alone.
    if (format->dialog.position == 0) continue;
    ++rows;
    // The last place belongs to "Alle Dateien", so a format's position must lie before it.
    QVERIFY(static_cast<std::size_t>(format->dialog.position) < types.size() - 1);
    const rastelo::FileType& row = types[static_cast<std::size_t>(format->dialog.position)];
    const QString label =
        QString::fromUtf8(format->dialog.label.data(), format->dialog.label.size());
    QVERIFY2(row.description.startsWith(label + " (*."), qPrintable(row.description));
    // A format may offer fewer endings in its row than it reads. If it names none for the dialog,
    // the row has to show them all.
    const auto offered =
        format->dialog.extensions.empty() ? format->extensions : format->dialog.extensions;
    for (std::string_view extension : offered) {
      const std::string name = "x" + std::string(extension);
      QVERIFY2(rastelo::FileTypeShows(row, name), name.c_str());
    }
    // An ending that a row offers must belong to that format alone. A new format that declares an
    // ending already offered by another one's row fails here, even if it has no row itself.
    for (const rastelo::FormatDeclaration* other : rastelo::Formats())
      if (other != format)
        for (std::string_view extension : other->extensions) {
          const std::string name = "x" + std::string(extension);
          QVERIFY2(!rastelo::FileTypeShows(row, name), (label.toStdString() + ": " + name).c_str());
        }
  }
  // The two extra entries are the first and the last: ten formats with rows make twelve types. A
  // gap in the positions or a row that no format declares shows up here.
  QCOMPARE(types.size(), rows + 2);
}

// Old instrument PCs wrote Latin-1 names. Such a name keeps its bytes from
// a drop, the Add dialog and the program's arguments into the list, and the
// list shows it readably.
void MainFormTest::namesThatAreNotUtf8KeepTheirBytes() {
  rastelo::testing::TempDir dir;
  // The byte E4 is "ä" in Latin-1, but followed by a dot it is not valid UTF-8, so any detour
  // through a decoded QString would lose it.
  const std::string latin1 = dir / "lat\xE4.plt";
  rastelo::testing::WriteFile(latin1, "");
  Window window;
  // A file manager drops it as file:///.../lat%E4.plt.
  QMimeData data;
  // The URI list is set as bytes because QUrl::fromLocalFile takes a QString and would encode "ä"
  // as the two UTF-8 bytes %C3%A4. The slashes are excluded from the encoding, so the path keeps
  // its parts.
  data.setData("text/uri-list",
               "file://" + QByteArray::fromStdString(latin1).toPercentEncoding("/") + "\r\n");
  window.Drop(data);
  window.dialogs.filesToChoose = std::vector<std::string>{latin1};
  QTest::mouseClick(Find<QPushButton>(window.form, "addlist"), Qt::LeftButton);
  window.form.AppendEntries({latin1});
  QCOMPARE(window.form.EntryCount(), 3);
  // Rows 0 to 2 come from the drop, the Add dialog and AppendEntries. Entry must return the exact
  // bytes, whereas the item shows the name decoded as text; the two differ for this name, so the
  // path cannot be taken from the item's text.
  for (int i = 0; i < 3; ++i) {
    QCOMPARE(window.form.Entry(i), latin1);
    QCOMPARE(window.list().item(i)->text(),
             QString::fromStdString(dir.path().string()) + QString::fromUtf8("/lat\u00e4.plt"));
  }
  // The Add dialog opens where that file was chosen.
  QTest::mouseClick(Find<QPushButton>(window.form, "addlist"), Qt::LeftButton);
  QCOMPARE(window.dialogs.openRequests.back().folder, dir.path().string());
}

void MainFormTest::clearEmptiesTheListAndDisablesNextAndLast() {
  Window window;
  window.form.AppendEntries({"/a.plt", "/b.plt", "/c.plt"});
  window.form.SetAktFile(2);
  QTest::mouseClick(Find<QPushButton>(window.form, "clearlist"), Qt::LeftButton);
  QCOMPARE(window.form.EntryCount(), 0);
  // Comparing with an optional that holds false requires that the viewer was really told; a button
  // never set would not be equal.
  QCOMPARE(window.viewer.nextEnabled, std::optional<bool>(false));
  QCOMPARE(window.viewer.lastEnabled, std::optional<bool>(false));
  // Clear leaves the position alone, so AktFile can be 2 while the list is empty. Code that uses
  // it as an index has to check it against EntryCount.
  QCOMPARE(window.form.AktFile(), 2);
}

void MainFormTest::browseStartFolder_data() {
  QTest::addColumn<QString>("savepath");
  QTest::addColumn<bool>("filesAdded");
  QTest::addColumn<QString>("expected");  // "<added>" and "<home>" stand for those folders
  // Files are added in this case too, so it shows which source wins: a typed folder comes before
  // that of the added files, and the home folder is used when both are missing.
  QTest::newRow("output folder typed") << "/data/out" << true << "/data/out";
  QTest::newRow("folder of the added files") << "" << true << "<added>";
  QTest::newRow("nothing to start from") << "" << false << "<home>";
}

void MainFormTest::browseStartFolder() {
  QFETCH(QString, savepath);
  QFETCH(bool, filesAdded);
  QFETCH(QString, expected);
  rastelo::testing::TempDir dir;
  Window window;
  if (filesAdded) {
    window.dialogs.filesToChoose = std::vector<std::string>{dir / "a.plt"};
    QTest::mouseClick(Find<QPushButton>(window.form, "addlist"), Qt::LeftButton);
  }
  Find<QLineEdit>(window.form, "savepath")->setText(savepath);
  QTest::mouseClick(Find<QPushButton>(window.form, "Browse"), Qt::LeftButton);
  expected.replace("<added>", QString::fromStdString(dir.path().string()))
      .replace("<home>", std::getenv("HOME"));
  // No folder is scripted, so the dialog records where it was to start and is then cancelled.
  QCOMPARE(window.dialogs.folderStarts, std::vector<std::string>{expected.toStdString()});
  QCOMPARE(Find<QLineEdit>(window.form, "savepath")->text(), savepath);  // cancelled
}

void MainFormTest::browseAnswer_data() {
  QTest::addColumn<QByteArray>("chosen");  // below the scratch folder
  QTest::addColumn<bool>("taken");
  QTest::newRow("existing folder") << QByteArray("out") << true;
  QTest::newRow("missing folders are made") << QByteArray("new/deeper/out") << true;
  // "file" is an ordinary file, so no folder can be made below it, whatever rights the test runs
  // with.
  QTest::newRow("folder that cannot be made") << QByteArray("file/out") << false;
  QTest::newRow("name that is not UTF-8") << QByteArray("caf\xE9") << true;
}

void MainFormTest::browseAnswer() {
  QFETCH(QByteArray, chosen);
  QFETCH(bool, taken);
  rastelo::testing::TempDir dir;
  std::filesystem::create_directory(dir / "out");
  rastelo::testing::WriteFile(dir / "file", "not a folder");
  const std::string folder = dir / chosen.toStdString();
  Window window;
  auto* savepath = Find<QLineEdit>(window.form, "savepath");
  savepath->setText("/before");
  window.dialogs.folderToChoose = folder;
  QTest::mouseClick(Find<QPushButton>(window.form, "Browse"), Qt::LeftButton);
  // Checked on the disk, not in the window: a missing folder must have been created with its
  // parents by the time Browse returns.
  QCOMPARE(std::filesystem::is_directory(folder), taken);
  if (taken) {
    QVERIFY(window.dialogs.messages.empty());
    QCOMPARE(savepath->text(), rastelo::DisplayText(folder));
    // The run writes into the folder chosen, whatever its name.
    QTest::mouseClick(Find<QPushButton>(window.form, "Browse"), Qt::LeftButton);
    // The line edit holds only the display text, from which a byte such as E9 cannot be recovered.
    // That the second dialog starts at the exact folder shows that the window keeps the real path
    // beside the text.
    QCOMPARE(window.dialogs.folderStarts.back(), folder);
  } else {
    // After a failure the earlier output folder stays in place, and the user is told once why the
    // new one was refused.
    QCOMPARE(savepath->text(), QString("/before"));
    QCOMPARE(window.dialogs.messages.size(), std::size_t{1});
    QCOMPARE(window.dialogs.messages[0].caption, QString("Error"));
    QCOMPARE(window.dialogs.messages[0].kind, MessageKind::Error);
    const QString text = window.dialogs.messages[0].text;
    QVERIFY2(text.startsWith(QString::fromStdString(folder) + ": "), qPrintable(text));
    QCOMPARE(text.count(QString::fromStdString(folder)), 1);  // named once
  }
}

void MainFormTest::doubleClickAndEnterViewTheSelectedEntry() {
  Window window;
  window.form.AppendEntries({"/a.plt", "/b.tf0", "/c.pt3"});
  window.form.SetAktFile(2);

  // Nothing selected: nothing happens.
  window.DoubleClick(QPoint(300, 200));
  // The point lies below the three short rows, so the double click hits no entry. The position 2
  // set before must survive it.
  QVERIFY(window.viewer.shown.empty());
  QCOMPARE(Find<QLabel>(window.form, "status")->text(), QString("Waiting..."));
  QCOMPARE(window.form.AktFile(), 2);

  window.DoubleClickRow(1);
  QCOMPARE(window.viewer.shown, std::vector<std::string>{"/b.tf0"});
  QCOMPARE(window.form.AktFile(), 1);
  QCOMPARE(Find<QLabel>(window.form, "status")->text(), QString("Viewing..."));

  // Overwrites the status, so that the second "Viewing..." has to be written anew and cannot be
  // left over from the first.
  Find<QLabel>(window.form, "status")->setText("Ready...");
  window.Select(0);
  QTest::keyClick(&window.list(), Qt::Key_Return);
  // Exactly two files were shown, so the single click of Select did not view anything; Return did.
  QCOMPARE(window.viewer.shown, (std::vector<std::string>{"/b.tf0", "/a.plt"}));
  QCOMPARE(window.form.AktFile(), 0);
  QCOMPARE(Find<QLabel>(window.form, "status")->text(), QString("Viewing..."));
}

// aktFile is the position shown in the viewer, row the entry deleted from /a, /b, /c, /d. AktFile
// alone does not decide where Next goes: after deleting row 3 with 1 shown, Next steps to index 2,
// but after deleting the shown row 1 it goes to index 1, where /c has moved up. StepTarget must
// therefore know that the shown entry is gone.
void MainFormTest::deleteRemovesTheSelectedEntry_data() {
  QTest::addColumn<int>("aktFile");
  QTest::addColumn<int>("row");
  QTest::addColumn<QStringList>("left");
  QTest::addColumn<int>("aktFileAfter");
  QTest::addColumn<QString>("nextShows");  // empty: Next is disabled
  QTest::addColumn<QString>("lastShows");
  // The viewer stays on its file when an entry before it goes.
  QTest::newRow("before the shown entry") << 2 << 0 << QStringList{"/b", "/c", "/d"} << 1 << "/d"
                                          << "/b";
  QTest::newRow("after the shown entry") << 1 << 3 << QStringList{"/a", "/b", "/c"} << 1 << "/c"
                                         << "/a";
  // Next would step past the shorter list.
  QTest::newRow("last entry while the one before it is shown")
      << 2 << 3 << QStringList{"/a", "/b", "/c"} << 2 << ""
      << "/b";
  // The position stays 3 although only indexes 0 to 2 are left. Next would go to 3, which is
  // outside, so it is disabled; Last goes to 2, which is /c.
  QTest::newRow("the shown last entry") << 3 << 3 << QStringList{"/a", "/b", "/c"} << 3 << ""
                                        << "/c";
  // The shown entry itself: Next shows the entry that followed it, Last the
  // one before it.
  QTest::newRow("the shown entry") << 1 << 1 << QStringList{"/a", "/c", "/d"} << 1 << "/c"
                                   << "/a";
  // Next goes to index 0, the entry that moved up, and Last to -1, which is no entry.
  QTest::newRow("the shown first entry") << 0 << 0 << QStringList{"/b", "/c", "/d"} << 0 << "/b"
                                         << "";
}

void MainFormTest::deleteRemovesTheSelectedEntry() {
  QFETCH(int, aktFile);
  QFETCH(int, row);
  QFETCH(QStringList, left);
  QFETCH(int, aktFileAfter);
  QFETCH(QString, nextShows);
  QFETCH(QString, lastShows);
  Window window;
  window.form.AppendEntries({"/a", "/b", "/c", "/d"});
  window.form.SetAktFile(aktFile);
  window.Select(row);
  QTest::keyClick(&window.list(), Qt::Key_Delete);
  QCOMPARE(Entries(window.form), left);
  QCOMPARE(window.form.AktFile(), aktFileAfter);
  // StepTarget may return a position outside the list at either end. Entry would throw for it, so
  // the range is checked first and an empty string stands for no target.
  auto shows = [&](int direction) {
    const int target = window.form.StepTarget(direction);
    return target >= 0 && target < window.form.EntryCount()
               ? QString::fromStdString(window.form.Entry(target))
               : QString();
  };
  QCOMPARE(shows(+1), nextShows);
  QCOMPARE(shows(-1), lastShows);
  // Buttons are only ever disabled here: the viewer enables them itself.
  QCOMPARE(window.viewer.nextEnabled == std::optional<bool>(false), nextShows.isEmpty());
  QCOMPARE(window.viewer.lastEnabled == std::optional<bool>(false), lastShows.isEmpty());
  // A button that was never set counts as not enabled; what is ruled out is a call with true.
  QVERIFY(!window.viewer.nextEnabled.value_or(false));
  QVERIFY(!window.viewer.lastEnabled.value_or(false));
  // The entry that took its place is selected, so Delete goes on removing.
  QTest::keyClick(&window.list(), Qt::Key_Delete);
  // Also holds when row 3 was the one deleted and nothing took its place: another entry must then
  // be selected, or the second Delete would do nothing and three would remain.
  QCOMPARE(window.form.EntryCount(), 2);
}

// Showing a PT3 file lets the event loop turn while it is read; nothing the
// user does meanwhile may change the list or start a second read.
void MainFormTest::controlsAreLockedWhileAFileIsShown() {
  Window window;
  window.form.AppendEntries({"/a.plt", "/b.plt"});
  QStringList enabledWhileShowing;
  // Runs inside ShowFile, in the middle of the double click below, and so stands where the event
  // loop turns during a read.
  window.viewer.whileShowing = [&] {
    window.viewer.whileShowing = nullptr;
    for (const char* name : {"addlist", "clearlist", "start", "Browse", "savepath", "saveas"})
      if (Find<QWidget>(window.form, name)->isEnabled()) enabledWhileShowing << name;
    QTest::mouseClick(Find<QPushButton>(window.form, "clearlist"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(window.form, "start"), Qt::LeftButton);
    // filelist is not among the controls checked above, so these two inputs test the handlers of
    // the list: a second read would add to shown, and a deletion would lower the count of two.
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
  // Still the entry that was double-clicked first, not row 0 from the attempt during the read.
  QCOMPARE(window.form.AktFile(), 1);
}

// A read the viewer starts itself (x, y, Next, Last) locks what a run locks;
// closing the window then stops the read and closes at once.
void MainFormTest::aReadOfTheViewerLocksTheWindowAndClosingStopsIt() {
  Window window;
  window.form.AppendEntries({"/a.plt", "/b.plt"});
  const char* locked[] = {"addlist", "clearlist", "start", "Browse", "savepath", "saveas"};
  // Two starts and one end leave one read open, so the window must still be busy. A plain flag
  // instead of a count would unlock it at the first end.
  window.form.ReadStarted();
  window.form.ReadStarted();  // reads nest
  window.form.ReadEnded();
  QVERIFY(window.form.Busy());
  QVERIFY(!window.form.acceptDrops());
  for (const char* name : locked) QVERIFY2(!Find<QWidget>(window.form, name)->isEnabled(), name);
  window.DoubleClickRow(0);
  QVERIFY(window.viewer.shown.empty());
  // close() returns true only if the window accepted the closing. The read has not ended yet at
  // this point; the viewer is merely asked once to cancel it.
  QVERIFY(window.form.close());  // at once, not when the read has ended
  QCOMPARE(window.viewer.cancelled, 1);
  QVERIFY(window.dialogs.messages.empty());
  // The end of the read arrives after the window has closed. The form must still accept it and
  // bring the count back to zero, which unlocks the controls.
  window.form.ReadEnded();
  QVERIFY(!window.form.Busy());
  for (const char* name : locked) QVERIFY2(Find<QWidget>(window.form, name)->isEnabled(), name);
}

void MainFormTest::anErrorLeavingAHandlerIsShownAndTheWindowGoesOn() {
  Window window;
  window.form.AppendEntries({"/a.plt", "/b.plt"});
  // The recording viewer notes the file and then throws from ShowFile, in the middle of the form's
  // handler. Qt does not support exceptions that pass through its event loop, so the form has to
  // catch this one and show its text unchanged.
  window.viewer.failWith = "\"/b.plt\" cannot be read";
  window.DoubleClickRow(1);
  QCOMPARE(window.dialogs.messages.size(), std::size_t{1});
  QCOMPARE(window.dialogs.messages[0].text, QString("\"/b.plt\" cannot be read"));
  QCOMPARE(window.dialogs.messages[0].caption, QString("Error"));
  QCOMPARE(window.dialogs.messages[0].kind, MessageKind::Error);
  // Clear is disabled while a file is shown, so its working here proves that the lock was released
  // although ShowFile ended with an exception.
  QTest::mouseClick(Find<QPushButton>(window.form, "clearlist"), Qt::LeftButton);
  QCOMPARE(window.form.EntryCount(), 0);
}

void MainFormTest::theViewerReachesTheListCaptionAndStatus() {
  Window window;
  window.form.AppendEntries({"/a.plt", "/b.plt", "/c.plt"});
  QCOMPARE(window.form.EntryCount(), 3);
  QCOMPARE(window.form.Entry(2), std::string("/c.plt"));
  // Three entries have the positions 0 to 2; the first position past the end and a negative one
  // must both throw and not read outside the list.
  QVERIFY_THROWS_EXCEPTION(std::out_of_range, window.form.Entry(3));
  QVERIFY_THROWS_EXCEPTION(std::out_of_range, window.form.Entry(-1));

  window.form.SelectEntry(2);
  // Return views the entry without any mouse click before it, so SelectEntry must make the entry
  // current for the keyboard as well.
  QTest::keyClick(&window.list(), Qt::Key_Return);
  QCOMPARE(window.viewer.shown, std::vector<std::string>{"/c.plt"});

  window.form.SetMainCaption("c.plt - Rastelo");
  QCOMPARE(window.form.windowTitle(), QString("c.plt - Rastelo"));
  window.form.SetStatus("Ready... with a longer text");
  auto* status = Find<QLabel>(window.form, "status");
  QCOMPARE(status->text(), QString("Ready... with a longer text"));
  // The new text is longer than "Waiting..."; the label must have widened with it, or the end
  // would be cut off.
  QVERIFY(status->width() >= status->sizeHint().width());
}

// QTEST_MAIN creates the QApplication that the windows need and runs the class. The include after
// it is required because a class with Q_OBJECT is defined in a .cpp file: its generated
// meta-object code has to be compiled here, where the class is known.
QTEST_MAIN(MainFormTest)
#include "mainform_test.moc"
