#pragma once
// Texts between the core and the toolkit. The core keeps every file name as
// the bytes the file system gave it (std::string), and every text of the
// formats in 8-bit Latin-1 (" µm" holds the byte 0xB5); Qt holds texts as
// Unicode. These are the only conversions between the two that the windows
// use.
//
// File names are not always valid UTF-8: old instrument PCs wrote Latin-1
// names, and Qt's own decoding (QFile::decodeName) turns such bytes into
// U+FFFD, so the name no longer names the file. Here a name is shown
// readably (DisplayText) and its bytes travel with the text that shows it:
// in the items of a list (kFileNameRole), in a line edit (ShowFileName /
// FileNameIn) and in URLs (LocalFileName). Only a name the user types is
// taken from its text.

#include <QString>
#include <Qt>
#include <optional>
#include <string>
#include <string_view>

class QLineEdit;
class QListWidgetItem;
class QUrl;

namespace rastelo {

// A file name, or a message of the core that may hold one, as the user
// reads it: valid UTF-8 as it is; each byte of a sequence that is not valid
// UTF-8 as its Latin-1 character ("lat\xE4.plt" reads "latä.plt"), and
// 0x80-0x9F, which are no characters there, as "\x85". For showing only: two
// names may look alike (a Latin-1 and a UTF-8 "ä"), so the bytes are kept
// beside the text wherever a name is to be used again.
QString DisplayText(std::string_view bytes);

// A name the user typed: its UTF-8 bytes.
std::string TypedFileName(const QString& text);

// Texts of the formats and the viewer's controls, in Latin-1. Characters
// beyond Latin-1 become "?".
QString FromLatin1(std::string_view text);
std::string ToLatin1(const QString& text);

// The bytes of the path of a local file URL, percent escapes decoded byte by
// byte ("file:///d/lat%E4.plt" gives "/d/lat\xE4.plt"), as a file manager
// hands over dropped files. Nothing for a URL that names no local file.
std::optional<std::string> LocalFileName(const QUrl& url);

// The item data role that holds a list item's file name as bytes.
inline constexpr int kFileNameRole = Qt::UserRole + 1;

// A list item showing the file `bytes`, and the bytes of an item.
void ShowFileName(QListWidgetItem& item, const std::string& bytes);
std::string FileNameIn(const QListWidgetItem& item);

// A line edit showing the file name `bytes`. FileNameIn gives those bytes
// back as long as the text is the one shown for them, and the bytes of the
// text once the user has changed it.
void ShowFileName(QLineEdit& edit, const std::string& bytes);
std::string FileNameIn(const QLineEdit& edit);

}  // namespace rastelo
