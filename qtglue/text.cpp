/*
 * Converts file names and 8-bit texts to QString and back, keeping a name's bytes beside the text
 * that shows it. A list item carries them under kFileNameRole, a line edit in two dynamic
 * properties. FileNameIn gives them back, and falls back on the UTF-8 of the text where a widget
 * has none or a line edit's text no longer matches.
 */
#include "qtglue/text.h"

#include <QLineEdit>
#include <QListWidgetItem>
#include <QUrl>
#include <QVariant>
#include <cstdint>
#include <cstdio>

#include "heightmap/utf8.h"

namespace rastelo {

namespace {

const char* kBytesProperty = "rasteloFileName";
const char* kShownProperty = "rasteloShownText";

}  // namespace

QString DisplayText(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  while (!bytes.empty()) {
    char32_t codePoint = 0;
    std::size_t length = Utf8SequenceLength(bytes, codePoint);
    if (length == 0) {
      // char may be signed; the cast makes the byte 0xE4 compare as 228, so it becomes "ä".
      const auto byte = static_cast<std::uint8_t>(bytes.front());
      if (byte >= 0xA0) {
        text += QChar(byte);
      } else {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        text += QLatin1String(escaped);
      }
      // Dropping just the one bad byte keeps the loop moving and lets decoding start again right
      // after it.
      length = 1;
    } else {
      text += QString::fromUcs4(&codePoint, 1);
    }
    bytes.remove_prefix(length);
  }
  return text;
}

std::string TypedFileName(const QString& text) {
  return text.toUtf8().toStdString();
}

QString FromLatin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToLatin1(const QString& text) {
  return text.toLatin1().toStdString();
}

std::optional<std::string> LocalFileName(const QUrl& url) {
  if (!url.isLocalFile()) return std::nullopt;
  std::string name;
  // A file on another host, as Qt's own toLocalFile gives it.
  if (const QString host = url.host(); !host.isEmpty() && host != "localhost")
    name = "//" + host.toStdString();
  // The fully encoded path is plain ASCII, so toLatin1 loses nothing and each escape becomes
  // exactly one byte.
  name += QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
  return name;
}

void ShowFileName(QListWidgetItem& item, const std::string& bytes) {
  item.setText(DisplayText(bytes));
  item.setData(kFileNameRole, QByteArray::fromStdString(bytes));
}

std::string FileNameIn(const QListWidgetItem& item) {
  const QVariant bytes = item.data(kFileNameRole);
  return bytes.isValid() ? bytes.toByteArray().toStdString() : TypedFileName(item.text());
}

void ShowFileName(QLineEdit& edit, const std::string& bytes) {
  const QString text = DisplayText(bytes);
  edit.setText(text);
  edit.setProperty(kBytesProperty, QByteArray::fromStdString(bytes));
  edit.setProperty(kShownProperty, text);
}

std::string FileNameIn(const QLineEdit& edit) {
  // An edit never given a name has an empty shown text, which equals an empty field; the validity
  // check sends that case to the typed text.
  if (edit.property(kShownProperty).toString() == edit.text() &&
      edit.property(kBytesProperty).isValid())
    return edit.property(kBytesProperty).toByteArray().toStdString();
  return TypedFileName(edit.text());
}

}  // namespace rastelo
