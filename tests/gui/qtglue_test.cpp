// The glue between the core's texts and Qt's: file names shown readably and
// kept as bytes, file URLs decoded byte by byte, type patterns in any case.

#include <QLineEdit>
#include <QListWidgetItem>
#include <QTest>
#include <QUrl>

#include "qtglue/dialogs.h"
#include "qtglue/text.h"

// Checks four jobs of qtglue that need no window on screen: turning name bytes into readable text,
// turning URLs into names, carrying bytes in list items and line edits, and matching type
// patterns. The first two are driven by rows of a _data method, which Qt Test feeds to the method
// of the same name. The expectations fit together: a byte shown as Latin-1 text cannot be
// recovered from that text, so the widgets must keep the bytes themselves.
class QtGlueTest : public QObject {
  Q_OBJECT
 private slots:
  void displayText_data();
  void displayText();
  void localFileName_data();
  void localFileName();
  void namesTravelAsBytesBesideTheirText();
  void typePatternsMatchInAnyCase();
};

void QtGlueTest::displayText_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("shown");
  QTest::newRow("ASCII") << QByteArray("/d/a.plt") << "/d/a.plt";
  QTest::newRow("UTF-8") << QByteArray("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x94\xAC")
                         << QString::fromUtf8("gr\u00fc\u00df \u20ac \U0001F52C");
  QTest::newRow("Latin-1") << QByteArray("lat\xE4 1.00 \xB5m")
                           << QString::fromUtf8("lat\u00e4 1.00 \u00b5m");
  // 0x85 alone is not valid UTF-8 and would be an invisible control character in Latin-1, so it is
  // spelled out as \x85.
  QTest::newRow("C1 bytes") << QByteArray("a\x85z") << "a\\x85z";
  QTest::newRow("sequence cut short") << QByteArray("a\xC3") << QString::fromUtf8("a\u00c3");
  QTest::newRow("overlong") << QByteArray("\xC0\xAF") << QString::fromUtf8("\u00c0\u00af");
  // A surrogate encoded in three bytes is refused as UTF-8, so the bytes are shown one by one: ED
  // and A0 as Latin-1 characters, 80 as an escape.
  QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80")
                             << QString::fromUtf8("\u00ed\u00a0\\x80");
}

void QtGlueTest::displayText() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, shown);
  QCOMPARE(rastelo::DisplayText(bytes.toStdString()), shown);
}

void QtGlueTest::localFileName_data() {
  QTest::addColumn<QString>("url");
  QTest::addColumn<QByteArray>("name");  // empty: no local file
  QTest::newRow("plain") << "file:///d/a.plt" << QByteArray("/d/a.plt");
  QTest::newRow("blank") << "file:///d/with%20blank.pt3" << QByteArray("/d/with blank.pt3");
  QTest::newRow("Latin-1") << "file:///d/lat%E4.plt" << QByteArray("/d/lat\xE4.plt");
  QTest::newRow("UTF-8") << "file:///d/a%C3%A4.plt" << QByteArray("/d/a\xC3\xA4.plt");
  QTest::newRow("localhost") << "file://localhost/d/a.plt" << QByteArray("/d/a.plt");
  QTest::newRow("not a file") << "https://example.org/a.plt" << QByteArray();
}

void QtGlueTest::localFileName() {
  QFETCH(QString, url);
  QFETCH(QByteArray, name);
  const std::optional<std::string> file = rastelo::LocalFileName(QUrl(url));
  // An empty expected name stands for no result, so a row cannot expect an empty but present name.
  QCOMPARE(file.has_value(), !name.isEmpty());
  if (file) QCOMPARE(QByteArray::fromStdString(*file), name);
}

// The bytes stay with the text that shows them; a name typed anew is taken
// from its text.
void QtGlueTest::namesTravelAsBytesBesideTheirText() {
  const std::string latin1 = "/d/lat\xE4.plt";
  QListWidgetItem item;
  rastelo::ShowFileName(item, latin1);
  QCOMPARE(item.text(), QString::fromUtf8("/d/lat\u00e4.plt"));
  QCOMPARE(rastelo::FileNameIn(item), latin1);

  QLineEdit edit;
  QCOMPARE(rastelo::FileNameIn(edit), std::string());
  rastelo::ShowFileName(edit, latin1);
  QCOMPARE(rastelo::FileNameIn(edit), latin1);
  // Other text drops the link to the stored bytes: the typed ä becomes C3 A4 in UTF-8, not the E4
  // of the earlier name.
  edit.setText(QString::fromUtf8("/d/lat\u00e4.stp"));
  QCOMPARE(rastelo::FileNameIn(edit), std::string("/d/lat\xC3\xA4.stp"));
  edit.setText(QString::fromUtf8("/d/lat\u00e4.plt"));  // back to the text shown: that file
  QCOMPARE(rastelo::FileNameIn(edit), latin1);
}

void QtGlueTest::typePatternsMatchInAnyCase() {
  const rastelo::FileType type{"", {"*.plt", "scan??.dat"}};
  for (const char* name : {"a.plt", "A.PLT", ".plt", "x.y.Plt", "scan01.dat", "SCAN1b.DAT"})
    QVERIFY2(rastelo::FileTypeShows(type, name), name);
  // The whole name must match and each ? takes exactly one character: scan1 has one too few,
  // scan001 one too many.
  for (const char* name : {"a.plt.txt", "aplt", "scan1.dat", "scan001.dat", ""})
    QVERIFY2(!rastelo::FileTypeShows(type, name), name);
  QVERIFY(rastelo::FileTypeShows({"", {"*"}}, "README"));
  QCOMPARE(rastelo::MessageCaption(rastelo::MessageKind::Error), QString("Error"));
  QCOMPARE(rastelo::MessageCaption(rastelo::MessageKind::Notice), QString("Message"));
}

QTEST_MAIN(QtGlueTest)
#include "qtglue_test.moc"
