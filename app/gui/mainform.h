#pragma once
// The main window Form1: the list of input files, the output folder and the
// output kind, START for a conversion run, and a double click to view an
// entry. It converts nothing itself: START hands the list to RunConversion
// with hooks that drive this window's status line, progress bar and message
// boxes and the progress window probar.
//
// While a run or the viewer reads files, the controls that change the list
// or start another read are disabled, so that the events processed in
// between can never change the list under a run or start a second read
// while one is going on. An error that leaves a
// handler is shown in a message box with its own message, and the window
// goes on.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string>
#include <string_view>

#include "app/conversion.h"
#include "viewer/links.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace rastelo {

class FileListBox;
class Tprobar;
class UserDialogs;

// The type list of the Add dialog: description and patterns alternating.
inline constexpr const char* kAddDialogFilter =
    "Alle bekannten Dateitypen (*.plt *.tlf0 *.dat *.stp *pt3)|*.plt;*.tlf0;*.dat;*.stp;*.pt3|"
    "AFM Bilder (*.plt)|*.plt|SCAN Bilder (*.dat)|*.dat|SCALA Bilder (*.tlf0)|*.tlf0|"
    "WSxM Bilder (*.stp)|*.stp|Symphotime (*.pt3)|*.pt3|Alle Dateien (*.*)|*.*";

class TForm1 : public QWidget, public MainWindowLink {
  Q_OBJECT
 public:
  explicit TForm1(UserDialogs& dialogs, QWidget* parent = nullptr);

  // The viewer window and the progress window are created after this one;
  // until they are connected, viewer calls go nowhere and readers show no
  // progress window.
  void ConnectViewer(ViewerLink& viewer);
  void ConnectProgressWindow(Tprobar& probar);

  // Appends paths to the file list in order, unfiltered.
  void AppendEntries(const QStringList& paths);

  // A run or the viewer is reading files; the controls are locked.
  bool Busy() const override { return busy_; }

  // MainWindowLink
  int EntryCount() const override;
  std::string Entry(int index) const override;
  int AktFile() const override { return aktFile_; }
  void SetAktFile(int index) override { aktFile_ = index; }
  void SelectEntry(int index) override;
  void SetMainCaption(const std::string& caption) override;
  void SetStatus(std::string_view text) override;

  // The handlers of the window's events.
  void FormDropFiles(const QStringList& paths);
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
  class BusyScope;

  void CreateControls();
  void RemoveSelectedEntry();
  void SetBusy(bool busy);
  RunHooks MakeRunHooks();
  // The selected index of "Save as" as the run reads it: -1 when the typed
  // text matches no item.
  int SaveasIndex() const;
  void ShowMessage(const QString& text, const QString& caption, MessageIcon icon);
  // Runs a handler's work; an error that leaves it is shown in a message box.
  template <class Work>
  void ReportErrors(Work&& work);
  // The same for work that reads files, with the controls locked meanwhile;
  // does nothing while other such work goes on.
  template <class Work>
  void ReadLocked(Work&& work);

  UserDialogs& dialogs_;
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

  QString lastDir_;  // folder of the files last chosen in the Add dialog
  int aktFile_ = 0;  // index of the entry the viewer shows
  bool busy_ = false;
  bool closeWhenIdle_ = false;
  QPointer<QWidget> focusBeforeBusy_;
};

}  // namespace rastelo
