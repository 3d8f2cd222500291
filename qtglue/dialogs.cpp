/*
 * Runs the program's dialogs as modal Qt boxes or as a FileChooser, and decides which names a type
 * filter lets through. Each file dialog builds its chooser on the stack, runs it with exec() and
 * copies the chosen bytes out before the chooser is destroyed. A cancelled run becomes nullopt,
 * and nothing is kept from one call to the next.
 */
#include "qtglue/dialogs.h"

#include <QMessageBox>

#include "qtglue/filechooser.h"
#include "qtglue/text.h"

namespace rastelo {

namespace {

// Folds ASCII letters only, so the result depends on no locale and bytes from 0x80 up must match
// exactly.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "*" stands for any run of bytes, "?" for one byte; letters match in any case.
bool GlobMatches(std::string_view pattern, std::string_view name) {
  // One point of return is enough: starAt is the latest "*" met, resumeAt the place in the name
  // where its run ends for now.
  std::size_t p = 0, n = 0, starAt = std::string_view::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p, ++n;
    } else if (starAt != std::string_view::npos) {
      // The star takes one more byte and the pattern is tried again behind it. With "*.plt" and
      // "a.b.plt" the first "." matches, "p" fails on "b", and the star grows until it covers
      // "a.b".
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct MessageLook {
  const char* caption;
  QMessageBox::Icon icon;
};
MessageLook Look(MessageKind kind) {
  switch (kind) {
    case MessageKind::Error:
      return {"Error", QMessageBox::Critical};
    case MessageKind::Notice:
      break;
  }
  return {"Message", QMessageBox::NoIcon};
}

}  // namespace

bool FileTypeShows(const FileType& type, std::string_view name) {
  // A type without patterns lists no file at all.
  for (const std::string& pattern : type.patterns)
    if (GlobMatches(pattern, name)) return true;
  return false;
}

QString MessageCaption(MessageKind kind) {
  return Look(kind).caption;
}

QString ReplaceQuestion(const std::string& fileName) {
  return QString("%1 already exists.\nDo you want to replace it?").arg(DisplayText(fileName));
}

void QtDialogs::Message(QWidget* parent, const QString& text, MessageKind kind) {
  const MessageLook look = Look(kind);
  QMessageBox box(look.icon, look.caption, text, QMessageBox::Ok, parent);
  box.exec();
}

bool QtDialogs::Ask(QWidget* parent, const QString& caption, const QString& text) {
  // No is also the default button, so Enter pressed without a choice declines.
  return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

std::optional<std::vector<std::string>> QtDialogs::OpenFiles(QWidget* parent,
                                                             const FileRequest& request) {
  FileChooser chooser(FileChooser::Mode::OpenFiles, request, parent);
  if (chooser.exec() != QDialog::Accepted) return std::nullopt;
  return chooser.Chosen();
}

std::optional<std::string> QtDialogs::SaveFile(QWidget* parent, const FileRequest& request) {
  FileChooser chooser(FileChooser::Mode::SaveFile, request, parent);
  // The test for an empty result guards front(), which needs at least one element.
  if (chooser.exec() != QDialog::Accepted || chooser.Chosen().empty()) return std::nullopt;
  return chooser.Chosen().front();
}

std::optional<std::string> QtDialogs::ChooseFolder(QWidget* parent,
                                                   const std::string& startFolder) {
  // With the title left empty the chooser uses its own for this mode.
  FileRequest request;
  request.folder = startFolder;
  FileChooser chooser(FileChooser::Mode::Folder, request, parent);
  if (chooser.exec() != QDialog::Accepted || chooser.Chosen().empty()) return std::nullopt;
  return chooser.Chosen().front();
}

}  // namespace rastelo
