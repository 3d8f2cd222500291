#pragma once
// The dialogs of both windows behind one interface: message boxes, a Yes/No
// question, and the file dialogs (files to open, a file to save, a folder),
// so that tests can answer them without a user and without blocking. File
// names cross it as bytes (qtglue/text.h); the Qt implementation lets the
// user choose them with the file chooser of qtglue/filechooser.h, which also
// lists names that are not valid UTF-8.

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/messagekind.h"

class QWidget;

namespace rastelo {

// One entry of a file dialog's type list: what the user reads, and the
// patterns ("*.plt", "*.[0-9][0-9][0-9]", "*") of the names it lists, matched in any case as
// instruments name their files in either.
struct FileType {
  QString description;
  std::vector<std::string> patterns;
};

// Whether `type` lists the file `name` (its name alone, as bytes).
bool FileTypeShows(const FileType& type, std::string_view name);

// What a file dialog opens with.
struct FileRequest {
  QString title;
  std::string folder;  // the folder listed first; empty: the working folder
  std::string name;    // the name proposed in a save dialog
  std::vector<FileType> types;
  int type = 0;  // the entry of `types` selected first
  // Appended (with a ".") to a name saved without extension, unless the type
  // selected lists one extension ("*.png"): that one is appended then.
  QString defaultSuffix;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A modal message box with an OK button, with the caption and icon of its
  // kind (MessageCaption); returns when it is closed.
  virtual void Message(QWidget* parent, const QString& text, MessageKind kind) = 0;

  // A question answered with Yes or No (No when the box is closed).
  virtual bool Ask(QWidget* parent, const QString& caption, const QString& text) = 0;

  // Existing files chosen together, in the order listed; nothing when the
  // user cancels.
  virtual std::optional<std::vector<std::string>> OpenFiles(QWidget* parent,
                                                            const FileRequest& request) = 0;

  // The name of a file to write; nothing when the user cancels.
  virtual std::optional<std::string> SaveFile(QWidget* parent, const FileRequest& request) = 0;

  // A folder, which need not exist yet; nothing when the user cancels.
  virtual std::optional<std::string> ChooseFolder(QWidget* parent,
                                                  const std::string& startFolder) = 0;
};

// The caption of a message box of each kind: "Message", "Error".
QString MessageCaption(MessageKind kind);

// The toolkit's question before a file is replaced.
QString ReplaceQuestion(const std::string& fileName);

// The dialogs of Qt, with the file chooser of this module.
class QtDialogs : public Dialogs {
 public:
  void Message(QWidget* parent, const QString& text, MessageKind kind) override;
  bool Ask(QWidget* parent, const QString& caption, const QString& text) override;
  std::optional<std::vector<std::string>> OpenFiles(QWidget* parent,
                                                    const FileRequest& request) override;
  std::optional<std::string> SaveFile(QWidget* parent, const FileRequest& request) override;
  std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& startFolder) override;
};

}  // namespace rastelo
