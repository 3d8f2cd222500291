// The file chooser of the dialogs: it lists every entry of a folder by its
// bytes, also names that are not valid UTF-8 (which Qt's own dialog leaves
// out), shows them readably, filters by type in any case, and returns the
// bytes of what was chosen.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>

#include "gui_fakes.h"
#include "qtglue/filechooser.h"
#include "testutil.h"

using rastelo::FileChooser;
using rastelo::FileRequest;
using rastelo::testing::Find;
using rastelo::testing::TempDir;

namespace {

// A folder with a Latin-1 name, a UTF-8 name, a file of another type, a
// hidden file and two folders, one named in Latin-1.
struct Folder {
  // The files are empty because the tests look at names alone. In "lat\xE4.plt" the byte E4 would
  // open a three-byte UTF-8 sequence, but a full stop follows it, so the name is not valid UTF-8.
  Folder() {
    for (const char* file :
         {"lat\xE4.plt", "gr\xC3\xBC\xC3\x9F.plt", "B.PLT", "notes.txt", ".hidden.plt"})
      rastelo::testing::WriteFile(dir / file, "");
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_directory(dir / "caf\xE9");
    // One matching file inside "sub" gives that folder a listing unlike its parent's, so a test
    // can tell that it was entered.
    rastelo::testing::WriteFile(dir / "sub/inner.plt", "");
  }
  FileRequest Request() const {
    FileRequest request;
    request.folder = dir.path().string();
    // The order matters to the tests: index 0 is the type shown at the start, and index 1 is the
    // one they switch to for every kind of file.
    request.types = {{"AFM Bilder (*.plt)", {"*.plt"}}, {"Alle Dateien (*.*)", {"*"}}};
    return request;
  }
  TempDir dir;
};

// Reads the first column from top to bottom, so comparing the result checks the sorting as well as
// the names.
QStringList Listed(const FileChooser& chooser) {
  QStringList names;
  auto* entries = Find<QTreeWidget>(chooser, "entries");
  for (int i = 0; i < entries->topLevelItemCount(); ++i) names << entries->topLevelItem(i)->text(0);
  return names;
}

// Replaces any earlier selection. It matches the text shown, not the bytes on disk, and passes
// over a name that is not listed without a word; the check of the result then fails.
void Select(FileChooser& chooser, const QStringList& names) {
  auto* entries = Find<QTreeWidget>(chooser, "entries");
  entries->clearSelection();
  for (int i = 0; i < entries->topLevelItemCount(); ++i)
    if (names.contains(entries->topLevelItem(i)->text(0)))
      entries->topLevelItem(i)->setSelected(true);
}

// Clears the field, then sends one key at a time, so the edit reports the text as typed by a user,
// which setText would not do.
void Type(FileChooser& chooser, const char* field, const QString& text) {
  auto* edit = Find<QLineEdit>(chooser, field);
  edit->clear();
  QTest::keyClicks(edit, text);
}

}  // namespace

// Each slot builds its own folder and chooser, so the tests do not depend on their order.
class FileChooserTest : public QObject {
  Q_OBJECT
 private slots:
  void listsEveryNameReadablyAndFiltersByType();
  void returnsTheBytesOfTheChosenFiles();
  void typedNamesEnterFoldersOrMustExist();
  void savesUnderTheProposedBytesOrATypedName();
  void choosesAFolderByItsBytes();
  void aFolderThatCannotBeReadIsSaidSo();
  void enterInTheFolderFieldOrOnAFolderOpensItAndChoosesNothing();
};

void FileChooserTest::listsEveryNameReadablyAndFiltersByType() {
  Folder folder;
  FileChooser chooser(FileChooser::Mode::OpenFiles, folder.Request());
  // Folders first, then the files of the type, in any case; nothing hidden.
  QCOMPARE(Listed(chooser), (QStringList{QString::fromUtf8("caf\u00e9"), "sub", "B.PLT",
                                         QString::fromUtf8("gr\u00fc\u00df.plt"),
                                         QString::fromUtf8("lat\u00e4.plt")}));
  QCOMPARE(Find<QLineEdit>(chooser, "lookIn")->text(),
           QString::fromStdString(folder.dir.path().string()));
  // Choosing another type must list the folder again at once. The pattern "*" brings in notes.txt
  // but still not the hidden file.
  Find<QComboBox>(chooser, "fileType")->setCurrentIndex(1);
  QVERIFY(Listed(chooser).contains("notes.txt"));
  QVERIFY(!Listed(chooser).contains(".hidden.plt"));
}

void FileChooserTest::returnsTheBytesOfTheChosenFiles() {
  Folder folder;
  FileChooser chooser(FileChooser::Mode::OpenFiles, folder.Request());
  Select(chooser, {QString::fromUtf8("lat\u00e4.plt"), "B.PLT"});
  // The dialog is never run with exec(); accept() is what its button would lead to, and result()
  // then tells whether it closed with an answer.
  chooser.accept();
  QCOMPARE(chooser.result(), int(QDialog::Accepted));
  // The files come in the order of the list, not in the order given to Select. The selection was
  // made by the shown text with U+00E4, yet the answer must hold the single byte E4, not its UTF-8
  // form C3 A4.
  QCOMPARE(chooser.Chosen(),
           (std::vector<std::string>{folder.dir / "B.PLT", folder.dir / "lat\xE4.plt"}));
}

void FileChooserTest::typedNamesEnterFoldersOrMustExist() {
  Folder folder;
  FileChooser chooser(FileChooser::Mode::OpenFiles, folder.Request());
  Type(chooser, "fileName", "sub");
  chooser.accept();  // a folder is entered, not chosen
  // Rejected is also the value a new dialog starts with, so this shows that accept() did not
  // finish it.
  QCOMPARE(chooser.result(), int(QDialog::Rejected));
  QCOMPARE(chooser.Folder(), folder.dir / "sub");
  QCOMPARE(Listed(chooser), QStringList{"inner.plt"});
  Find<QToolButton>(chooser, "up")->click();
  QCOMPARE(chooser.Folder(), folder.dir.path().string());

  Type(chooser, "fileName", "missing.plt");
  chooser.accept();
  QCOMPARE(chooser.result(), int(QDialog::Rejected));
  QVERIFY(chooser.Chosen().empty());
  // The dialog was never shown, so isVisible() would be false for each of its children;
  // isVisibleTo() asks whether the label would appear with its window.
  QVERIFY(Find<QLabel>(chooser, "problem")->isVisibleTo(&chooser));

  // The same chooser goes on after the refusal, so a missing name must not leave it unable to
  // accept a good one.
  Type(chooser, "fileName", "B.PLT");
  chooser.accept();
  QCOMPARE(chooser.Chosen(), std::vector<std::string>{folder.dir / "B.PLT"});
}

void FileChooserTest::savesUnderTheProposedBytesOrATypedName() {
  Folder folder;
  FileRequest request = folder.Request();
  request.name = "lat\xE4.bmp";
  request.defaultSuffix = "bmp";
  struct Case {
    QString typed;  // empty: the proposal as it stands
    std::string chosen;
  };
  // These replace the types from Request(), and TypedCase::type is an index into them: 1 is PNG, 2
  // is every file.
  request.types = {{"BMP *.bmp", {"*.bmp"}}, {"PNG *.png", {"*.png"}}, {"All *.*", {"*"}}};
  struct TypedCase {
    int type;
    QString typed;
    std::string chosen;
  };
  // A name without extension takes the selected type's; "All" gives the default.
  for (const TypedCase& c :
       {TypedCase{1, "picture", "picture.png"}, TypedCase{2, "picture", "picture.bmp"},
        TypedCase{1, "picture.bmp", "picture.bmp"}}) {
    // A fresh chooser for each case, since accept() ends the dialog and the typed name would carry
    // over.
    FileChooser chooser(FileChooser::Mode::SaveFile, request);
    Find<QComboBox>(chooser, "fileType")->setCurrentIndex(c.type);
    Type(chooser, "fileName", c.typed);
    chooser.accept();
    // With type 1, "picture" becomes "picture.png". Type 2 has only "*", which names no extension,
    // so defaultSuffix makes it "picture.bmp". A typed ".bmp" stays even under PNG.
    QCOMPARE(chooser.Chosen(), std::vector<std::string>{folder.dir / c.chosen});
  }
  for (const Case& c : {Case{"", "lat\xE4.bmp"}, Case{"picture", "picture.bmp"},
                        Case{"picture.png", "picture.png"}}) {
    FileChooser chooser(FileChooser::Mode::SaveFile, request);
    QCOMPARE(Find<QLineEdit>(chooser, "fileName")->text(), QString::fromUtf8("lat\u00e4.bmp"));
    // For the empty case the field must stay untouched, because Type would clear it and the
    // proposal with it. The untouched text reads as U+00E4 but has to give back the byte E4.
    if (!c.typed.isEmpty()) Type(chooser, "fileName", c.typed);
    chooser.accept();
    QCOMPARE(chooser.Chosen(), std::vector<std::string>{folder.dir / c.chosen});
  }
}

void FileChooserTest::choosesAFolderByItsBytes() {
  Folder folder;
  FileChooser chooser(FileChooser::Mode::Folder, folder.Request());
  // In this mode the files are left out, even those of the selected type.
  QCOMPARE(Listed(chooser), (QStringList{QString::fromUtf8("caf\u00e9"), "sub"}));
  Select(chooser, {QString::fromUtf8("caf\u00e9")});
  chooser.accept();
  QCOMPARE(chooser.Chosen(), std::vector<std::string>{folder.dir / "caf\xE9"});

  FileChooser here(FileChooser::Mode::Folder, folder.Request());
  here.accept();  // nothing selected: the folder listed
  QCOMPARE(here.Chosen(), std::vector<std::string>{folder.dir.path().string()});
}

void FileChooserTest::aFolderThatCannotBeReadIsSaidSo() {
  Folder folder;
  FileChooser chooser(FileChooser::Mode::OpenFiles, folder.Request());
  QVERIFY(!chooser.ShowFolder(folder.dir / "no such folder"));
  // A failed ShowFolder leaves the chooser where it was, so the folder and its list still belong
  // together.
  QCOMPARE(chooser.Folder(), folder.dir.path().string());
  auto* problem = Find<QLabel>(chooser, "problem");
  QVERIFY(problem->isVisibleTo(&chooser));
  QVERIFY2(problem->text().contains("no such folder"), qPrintable(problem->text()));
}

// Enter acts where it is pressed: in the folder field and on a folder of the
// list it opens that folder; the dialog's own button would save or open.
void FileChooserTest::enterInTheFolderFieldOrOnAFolderOpensItAndChoosesNothing() {
  Folder folder;
  FileRequest request = folder.Request();
  request.name = "picture.bmp";
  FileChooser chooser(FileChooser::Mode::SaveFile, request);
  // Focus and visibility are tested here, so unlike in the other tests the window must really be
  // on the screen.
  chooser.show();
  QVERIFY(QTest::qWaitForWindowExposed(&chooser));
  auto* lookIn = Find<QLineEdit>(chooser, "lookIn");
  lookIn->setFocus();
  Type(chooser, "lookIn", QString::fromStdString(folder.dir / "sub"));
  QTest::keyClick(lookIn, Qt::Key_Return);
  QCOMPARE(chooser.Folder(), folder.dir / "sub");
  QVERIFY(chooser.isVisible());
  QVERIFY(chooser.Chosen().empty());

  // Back to the parent, or "sub" would not be in the list for the next step.
  Find<QToolButton>(chooser, "up")->click();
  auto* entries = Find<QTreeWidget>(chooser, "entries");
  entries->setFocus();
  entries->setCurrentItem(entries->findItems("sub", Qt::MatchExactly).value(0));
  QTest::keyClick(entries, Qt::Key_Return);
  QCOMPARE(chooser.Folder(), folder.dir / "sub");
  QVERIFY(chooser.isVisible());
  QVERIFY(chooser.Chosen().empty());

  Find<QLineEdit>(chooser, "fileName")->setFocus();
  QTest::keyClick(Find<QLineEdit>(chooser, "fileName"), Qt::Key_Return);  // saves
  QVERIFY(!chooser.isVisible());
  // The proposed name outlived the changes of folder: it is joined to the folder now shown, "sub",
  // not to the one in the request.
  QCOMPARE(chooser.Chosen(), std::vector<std::string>{folder.dir / "sub/picture.bmp"});
}

// The class with Q_OBJECT is defined in a .cpp file, so the code that moc generates for it has to
// be included after it.
QTEST_MAIN(FileChooserTest)
#include "filechooser_test.moc"
