#pragma once
// The main window Form1: the list of input files, the output folder and the
// output kind, START for a conversion run, and a double click to view an
// entry. It decides nothing about its list itself: the list, the viewer's
// place in it and the lock live in a FileListController
// (app/filelistcontroller.h), which the window mirrors. It converts nothing
// itself either: START hands the list to RunConversion
// with hooks that drive this window's status line, progress bar and message
// boxes and the progress window probar.
//
// File names are kept as the bytes the file system gave (qtglue/text.h):
// the list's entries, the output folder and the folder of the Add dialog,
// whether they came from Add, a drop or the command line.
//
// While a run or the viewer reads files, the controls that change the list
// or start another read are disabled, so that the events processed in
// between can never change the list under a read or start a second one.
// Closing the window during a viewer's read stops the read and closes at
// once; during a run it closes when the run has ended. An error that leaves
// a handler is shown in a message box with its own message, and the window
// goes on.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

#include "app/conversion.h"
#include "app/filelistcontroller.h"
#include "qtglue/dialogs.h"
#include "viewer/links.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace rastelo {

class FileListBox;
class Tprobar;

// The type list of the Add dialog: first every type the reader table reads,
// then one entry per kind and all files.
std::vector<FileType> AddDialogTypes();

class TForm1 : public QWidget, public MainWindowLink {
  Q_OBJECT
 public:
  explicit TForm1(Dialogs& dialogs, QWidget* parent = nullptr);

  // The viewer window and the progress window are created after this one;
  // until they are connected, viewer calls go nowhere and readers show no
  // progress window.
  void ConnectViewer(ViewerLink& viewer);
  void ConnectProgressWindow(Tprobar& probar);

  // Appends file names (bytes) to the file list in order, unfiltered.
  void AppendEntries(const std::vector<std::string>& paths);

  // A run or the viewer is reading files; the controls are locked.
  bool Busy() const override { return list_.Busy(); }

  // MainWindowLink
  int EntryCount() const override;
  std::string Entry(int index) const override;
  int AktFile() const override { return list_.AktFile(); }
  void SetAktFile(int index) override;
  void SelectEntry(int index) override;
  void SetMainCaption(const std::string& caption) override;
  void SetStatus(std::string_view text) override;
  void ReadStarted() override;
  void ReadEnded() override;
  int StepTarget(int direction) const override;

  // The handlers of the window's events.
  void FormDropFiles(const std::vector<std::string>& paths);
  void addlistClick();
  void clearlistClick();
  void BrowseClick();
  void filelistDblClick();
  void startClick();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  class RunScope;
  class ReadScope;

  void CreateControls();
  void RemoveSelectedEntry();
  // Shows appended entries in the list box, the controller's mirror.
  void ShowEntries(const std::vector<std::string>& paths);
  void SetBusy(bool busy);
  RunHooks MakeRunHooks();
  // The selected index of "Save as" as the run reads it: -1 when the typed
  // text matches no item.
  int SaveasIndex() const;
  void ShowMessage(std::string_view text, MessageKind kind);
  // Runs a handler's work; an error that leaves it is shown in a message box.
  template <class Task>
  void ReportErrors(Task&& task);

  Dialogs& dialogs_;
  ViewerLink* viewer_;
  Tprobar* probar_ = nullptr;

  QPushButton* addlist_;
  QPushButton* clearlist_;
  FileListBox* filelist_;
  QPushButton* start_;
  QLineEdit* savepath_;
  QPushButton* Browse_;
  QComboBox* saveas_;
  QProgressBar* progress_;
  QLabel* status_;

  FileListController list_;
  bool closeWhenIdle_ = false;
  QPointer<QWidget> focusBeforeBusy_;
};

}  // namespace rastelo
