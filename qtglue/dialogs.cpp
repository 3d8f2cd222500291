/*
 * Answers dialog requests with Qt's modal message boxes and with FileChooser, and decides with a
 * byte-wise glob matcher which names a file type lists. The three file dialogs share one path:
 * build a chooser in the mode wanted, run it, and read Chosen() once it was accepted, while a
 * cancel becomes nullopt. The chooser is a local, so its result is copied out before it is
 * destroyed.
 */
#include "qtglue/dialogs.h"

#include <QMessageBox>

#include "qtglue/filechooser.h"
#include "qtglue/text.h"

namespace rastelo {

namespace {

// Folds ASCII letters only, whatever the locale; bytes above 0x7F come back unchanged.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length of the one-byte element at the pattern's start that matches
// `c` ("?", a set such as "[0-9]", or a letter in any case), or 0.
std::size_t ElementMatches(std::string_view pattern, char c) {
  if (pattern[0] == '?') return 1;
  if (pattern[0] == '[') {
    // For "[0-9]" `close` is 4, k = 1 finds the dash and compares with '0' and '9', and a digit
    // returns 5, the length of the whole set. A "[" never closed falls through and is matched as
    // itself.
    const std::size_t close = pattern.find(']', 1);
    if (close != std::string_view::npos) {
      bool in = false;
      for (std::size_t k = 1; k < close; ++k)
        if (k + 2 < close && pattern[k + 1] == '-') {
          in = in || (Lower(c) >= Lower(pattern[k]) && Lower(c) <= Lower(pattern[k + 2]));
          k += 2;
        } else {
          in = in || Lower(c) == Lower(pattern[k]);
        }
      return in ? close + 1 : 0;
    }
  }
  return Lower(pattern[0]) == Lower(c) ? 1 : 0;
}

// "*" stands for any run of bytes, "?" for one byte, "[0-9]" for one of a
// set (the numbered endings' "*.[0-9][0-9][0-9]"); letters match in any
// case.
bool GlobMatches(std::string_view pattern, std::string_view name) {
  // Only the last "*" is ever retried, with one byte more each time. For "*.plt" and "a.b.plt" it
  // takes nothing, then "a", fails again at "b", and ends up holding "a.b".
  std::size_t p = 0, n = 0, starAt = std::string_view::npos, resumeAt = 0;
  while (n < name.size()) {
    std::size_t length = 0;
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() && (length = ElementMatches(pattern.substr(p), name[n])) > 0) {
      p += length, ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Only stars may be left over: "*" matches an empty name, but "a?" does not match "a".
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
  for (const std::string& pattern : type.patterns)
    if (GlobMatches(pattern, name)) return true;
  return false;
}

QString MessageCaption(MessageKind kind) {
  return Look(kind).caption;
}

QString ReplaceQuestion(const std::string& fileName) {
  // There is a single arg() call, so a "%1" within the file name is shown as it stands.
  return QString("%1 already exists.\nDo you want to replace it?").arg(DisplayText(fileName));
}

void QtDialogs::Message(QWidget* parent, const QString& text, MessageKind kind) {
  const MessageLook look = Look(kind);
  QMessageBox box(look.icon, look.caption, text, QMessageBox::Ok, parent);
  box.exec();
}

bool QtDialogs::Ask(QWidget* parent, const QString& caption, const QString& text) {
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
  // front() of an empty vector is undefined, so an accepted dialog with nothing chosen counts as
  // cancelled.
  if (chooser.exec() != QDialog::Accepted || chooser.Chosen().empty()) return std::nullopt;
  return chooser.Chosen().front();
}

std::optional<std::string> QtDialogs::ChooseFolder(QWidget* parent,
                                                   const std::string& startFolder) {
  FileRequest request;
  request.folder = startFolder;
  FileChooser chooser(FileChooser::Mode::Folder, request, parent);
  if (chooser.exec() != QDialog::Accepted || chooser.Chosen().empty()) return std::nullopt;
  return chooser.Chosen().front();
}

}  // namespace rastelo
