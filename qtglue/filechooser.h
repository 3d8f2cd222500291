#pragma once
// A file dialog that works on file names as bytes. Qt's own dialog cannot
// list a name that is not valid UTF-8 (it leaves such files out), so files
// that old instrument PCs named in Latin-1 could not be chosen; this one
// lists every entry of a folder by its bytes, shows its name readably
// (DisplayText) and returns the bytes of what was chosen.
//
// It has what the usual dialog has: the folder ("Look in", typed or
// stepped up), its folders and files with size and date, a name field, the
// type list, and OK / Cancel. Folders are entered by a double click or
// Enter. Hidden entries (".name") are not listed.

#include <QDialog>
#include <string>
#include <vector>

#include "qtglue/dialogs.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace rastelo {

class FileChooser : public QDialog {
  Q_OBJECT
 public:
  enum class Mode {
    OpenFiles,  // one or more existing files
    SaveFile,   // one file name, which may exist
    Folder,     // one folder, which need not exist yet
  };

  FileChooser(Mode mode, const FileRequest& request, QWidget* parent = nullptr);

  // What was chosen, as full paths in bytes, in the order listed; empty
  // until the dialog is accepted.
  const std::vector<std::string>& Chosen() const { return chosen_; }

  // The folder listed, as bytes.
  const std::string& Folder() const { return folder_; }

  // Lists `folder`; false, with the reason shown in the dialog, when it
  // cannot be read.
  bool ShowFolder(const std::string& folder);

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Relist();
  void Activated(QTreeWidgetItem* item);
  void SelectionChanged();
  void Refuse(const QString& why);
  // A name typed or shown in a field, as a full path.
  std::string FullPath(const std::string& name) const;
  // The extension given to a saved `name` (bytes, without folder) that has
  // none: that of the selected type where it lists one, else the default.
  QString SuffixFor(const std::string& name) const;

  const Mode mode_;
  const FileRequest request_;
  std::string folder_;
  std::vector<std::string> chosen_;
  QString selectionText_;  // what the name field shows of the selected entries

  QLineEdit* lookIn_;
  QTreeWidget* entries_;
  QLineEdit* name_;
  QComboBox* types_;
  QLabel* problem_;
};

}  // namespace rastelo
