#pragma once
// The dialogs the main window opens: message boxes, the Add dialog and the
// folder chooser. They sit behind this interface so that the windows can be
// driven by tests, which answer them without ever blocking.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/conversion.h"

class QWidget;

namespace rastelo {

// One entry of a file dialog's type list: the text the user sees and the
// patterns it selects, separated by ";".
struct FileTypeEntry {
  QString description;
  QString patterns;
};

// A type list written as description and pattern alternating, separated by
// "|", e.g. "Text (*.txt)|*.txt|All (*.*)|*.*". A trailing description
// without patterns is dropped.
std::vector<FileTypeEntry> ParseFileTypes(const QString& filter);

struct OpenFilesRequest {
  QString startFolder;  // empty: the dialog's own choice
  QString filter;       // in the "|" form above
  int filterIndex = 1;  // the type entry selected first, counted from 1
};

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;

  // A modal message box with an OK button; returns when it is closed.
  virtual void Message(QWidget* parent, const QString& text, const QString& caption,
                       MessageIcon icon) = 0;

  // Several existing files chosen together, in the dialog's order; nothing
  // when the user cancels.
  virtual std::optional<QStringList> OpenFiles(QWidget* parent,
                                               const OpenFilesRequest& request) = 0;

  // The folder the user chose; nothing when the user cancels.
  virtual std::optional<QString> ChooseFolder(QWidget* parent, const QString& startFolder) = 0;
};

// The dialogs of Qt.
class QtDialogs : public UserDialogs {
 public:
  void Message(QWidget* parent, const QString& text, const QString& caption,
               MessageIcon icon) override;
  std::optional<QStringList> OpenFiles(QWidget* parent, const OpenFilesRequest& request) override;
  std::optional<QString> ChooseFolder(QWidget* parent, const QString& startFolder) override;
};

// The type list in Qt's form, one "description (patterns)" per entry, the
// patterns matching names in any case. They are appended in parentheses
// even where the description already shows some, because Qt selects by the
// last parenthesised group and a description may show them inexactly; the
// dialog hides that group.
QStringList QtNameFilters(const std::vector<FileTypeEntry>& entries);

}  // namespace rastelo
