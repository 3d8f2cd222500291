/*
 * Builds the main window and turns its events into calls on the list controller, the viewer and
 * the conversion run. The list box mirrors the controller's entries row for row, so a selected row
 * doubles as an entry index. Runs and reads take place inside the event handlers while pending
 * events are still processed; scope objects therefore lock the controls for that time, and
 * handlers that stay reachable ask Busy() first. Errors are caught at the handlers and shown as
 * messages.
 */
#include "app/gui/mainform.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "app/gui/filelistbox.h"
#include "app/gui/icon.h"
#include "app/gui/probar.h"
#include "heightmap/filename.h"
#include "qtglue/text.h"
#include "qtglue/windows.h"
#include "readers/readertable.h"

namespace rastelo {

namespace {

// Stands in until ConnectViewer is called, so that viewer_ can be used without a null check, also
// by the list's hooks.
class NoViewer : public ViewerLink {
 public:
  void ShowFile(const std::string&) override {}
  void SetNextFileEnabled(bool) override {}
  void SetLastFileEnabled(bool) override {}
};
NoViewer noViewer;

constexpr int kClientWidth = 631;
constexpr int kClientHeight = 384;
constexpr int kStatusWidth = 46;

// A label as wide as the given width or its text, whichever is wider.
void FitLabel(QLabel& label, int minimumWidth) {
  // The hint depends on the current text, so this has to follow each setText. A short text brings
  // the label back to its minimum width.
  label.resize(std::max(minimumWidth, label.sizeHint().width()), label.height());
}

template <class Control>
Control* Place(QWidget* parent, const char* name, int left, int top, int width, int height) {
  // The parent owns the control and deletes it with the window; the pointers kept in the form own
  // nothing.
  auto* control = new Control(parent);
  control->setObjectName(name);
  control->setGeometry(left, top, width, height);
  return control;
}

QLabel* PlaceLabel(QWidget* parent, const char* name, const char* text, int left, int top,
                   int width, int height) {
  auto* label = Place<QLabel>(parent, name, left, top, width, height);
  label->setText(text);
  FitLabel(*label, width);
  return label;
}

QPushButton* PlaceButton(QWidget* parent, const char* name, const char* text, int left, int top,
                         int width, int height) {
  auto* button = Place<QPushButton>(parent, name, left, top, width, height);
  button->setText(text);
  return button;
}

}  // namespace

std::vector<FileType> AddDialogTypes() {
  FileType known{"Alle bekannten Dateitypen (", {}};
  for (const ReaderEntry& reader : ReaderTable()) {
    std::string pattern = "*";
    pattern += reader.extension;
    // The blank goes before every pattern but the first, which is why the description is extended
    // before the pattern is stored: extensions .a and .b give "(*.a *.b)".
    known.description += QString(known.patterns.empty() ? "" : " ") + pattern.c_str();
    known.patterns.push_back(pattern);
  }
  known.description += ")";
  // Then each format's own row, in the order the formats give.
  std::vector<const FormatDeclaration*> rows;
  // A format without a positive position gets no row of its own. The sort is stable, so formats
  // that share a position stay in the order of Formats().
  for (const FormatDeclaration* format : Formats())
    if (format->dialog.position > 0) rows.push_back(format);
  std::stable_sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) {
    return a->dialog.position < b->dialog.position;
  });
  std::vector<FileType> types{known};
  for (const FormatDeclaration* format : rows) {
    FileType type{QString::fromUtf8(format->dialog.label.data(), format->dialog.label.size()), {}};
    const auto declared =
        format->dialog.extensions.empty() ? format->extensions : format->dialog.extensions;
    // Copied into a vector of its own, so that the pattern for numbered files can be added without
    // touching the format's declaration. It is added only when the dialog names no extensions
    // itself.
    std::vector<std::string_view> extensions(declared.begin(), declared.end());
    if (format->dialog.extensions.empty() && !format->numberedStart.empty())
      extensions.push_back(kNumberedGlob);
    type.description += " (";
    for (std::string_view extension : extensions) {
      std::string pattern = "*";
      pattern += extension;
      type.description += QString(type.patterns.empty() ? "" : " ") + pattern.c_str();
      type.patterns.push_back(pattern);
    }
    type.description += ")";
    types.push_back(std::move(type));
  }
  types.push_back({"Alle Dateien (*.*)", {"*"}});
  return types;
}

// Locks the controls while a run reads files, and unlocks them again however
// it ends.
class TForm1::RunScope {
 public:
  explicit RunScope(TForm1& form) : form_(form) {
    if (form_.list_.RunStarted()) form_.SetBusy(true);
  }
  ~RunScope() {
    // RunEnded returns false when a viewer's read holds the lock, so a scope whose start was
    // turned down does not unlock the controls under that read.
    if (form_.list_.RunEnded()) form_.SetBusy(false);
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  TForm1& form_;
};

// A read of the viewer that this window starts: locked as the viewer's own
// reads are, and unlocked however it ends.
class TForm1::ReadScope {
 public:
  explicit ReadScope(TForm1& form) : form_(form) { form_.ReadStarted(); }
  ~ReadScope() { form_.ReadEnded(); }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  TForm1& form_;
};

// Runs the task at once and shows what it throws. The stack is unwound before the message appears,
// so a scope object inside the task has already unlocked the controls by then. Only exceptions
// derived from std::exception are caught.
template <class Task>
void TForm1::ReportErrors(Task&& task) {
  try {
    task();
  } catch (const std::exception& error) {
    ShowMessage(error.what(), MessageKind::Error);
  }
}

TForm1::TForm1(Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), viewer_(&noViewer) {
  setObjectName("Form1");
  setWindowIcon(RasteloIcon());
  QFont font("MS Sans Serif");
  font.setPixelSize(11);
  setFont(font);
  setFixedSize(kClientWidth, kClientHeight);
  setAcceptDrops(true);
  // The hooks look up viewer_ when they are called, not now, so they reach the viewer that
  // ConnectViewer sets later.
  list_.SetHooks({[this](bool enabled) { viewer_->SetNextFileEnabled(enabled); },
                  [this](bool enabled) { viewer_->SetLastFileEnabled(enabled); }});
  CreateControls();
  CentreOnScreen(*this);
}

void TForm1::CreateControls() {
  addlist_ = PlaceButton(this, "addlist", "Add", 8, 8, 113, 33);
  PlaceLabel(this, "Label2", "Double Click on a File to View", 128, 10, 142, 14);
  clearlist_ = PlaceButton(this, "clearlist", "Clear", 496, 8, 105, 33);
  filelist_ = Place<FileListBox>(this, "filelist", 8, 48, 593, 225);
  start_ = PlaceButton(this, "start", "START!", 8, 288, 137, 57);
  QFont startFont("Arial");
  startFont.setPixelSize(32);
  start_->setFont(startFont);
  PlaceLabel(this, "Label1", "Save to:", 240, 288, 41, 14);
  savepath_ = Place<QLineEdit>(this, "savepath", 304, 288, 217, 21);
  Browse_ = PlaceButton(this, "Browse", "Browse", 528, 288, 73, 25);
  saveas_ = Place<QComboBox>(this, "saveas", 306, 324, 190, 21);
  saveas_->setEditable(true);
  // Typed text must not become a third item, since the run tells the output kinds by index.
  // Without the completer, the text also stays as typed instead of being completed to an item.
  saveas_->setInsertPolicy(QComboBox::NoInsert);
  saveas_->setCompleter(nullptr);
  saveas_->addItems({"Save as STP", "Save as TXT"});
  saveas_->setCurrentIndex(0);
  progress_ = Place<QProgressBar>(this, "progress", 8, 360, 521, 17);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  status_ = PlaceLabel(this, "status", "Waiting...", 560, 360, kStatusWidth, 14);

  // Each pair puts its second control after its first, so the pairs must follow the chain from
  // start_ to saveas_; a different order of calls can give another tab order.
  for (auto [from, to] : {std::pair<QWidget*, QWidget*>{start_, filelist_},
                          {filelist_, clearlist_},
                          {clearlist_, addlist_},
                          {addlist_, savepath_},
                          {savepath_, Browse_},
                          {Browse_, progress_},
                          {progress_, saveas_}})
    setTabOrder(from, to);
  start_->setFocus();

  connect(addlist_, &QPushButton::clicked, this, [this] { ReportErrors([&] { addlistClick(); }); });
  connect(clearlist_, &QPushButton::clicked, this,
          [this] { ReportErrors([&] { clearlistClick(); }); });
  connect(Browse_, &QPushButton::clicked, this, [this] { ReportErrors([&] { BrowseClick(); }); });
  // Connected without ReportErrors because startClick catches errors itself: it also has to mark
  // the progress bar as stopped.
  connect(start_, &QPushButton::clicked, this, &TForm1::startClick);
  connect(filelist_, &FileListBox::viewRequested, this,
          [this] { ReportErrors([&] { filelistDblClick(); }); });
  connect(filelist_, &FileListBox::removeRequested, this,
          [this] { ReportErrors([&] { RemoveSelectedEntry(); }); });
}

void TForm1::ConnectViewer(ViewerLink& viewer) {
  viewer_ = &viewer;
}

void TForm1::ConnectProgressWindow(Tprobar& probar) {
  probar_ = &probar;
}

void TForm1::AppendEntries(const std::vector<std::string>& paths) {
  list_.Append(paths);
  ShowEntries(paths);
}

// Adds rows to the list box only. Each caller must hand the same paths in the same order to list_,
// or rows and entry indexes drift apart.
void TForm1::ShowEntries(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    auto* item = new QListWidgetItem;
    ShowFileName(*item, path);
    filelist_->addItem(item);
  }
}

int TForm1::EntryCount() const {
  return list_.Count();
}

std::string TForm1::Entry(int index) const {
  return list_.Entry(index);
}

void TForm1::SetAktFile(int index) {
  list_.SetAktFile(index);
}

void TForm1::SelectEntry(int index) {
  filelist_->setCurrentRow(index);
}

void TForm1::SetMainCaption(const std::string& caption) {
  setWindowTitle(DisplayText(caption));
}

void TForm1::SetStatus(std::string_view text) {
  status_->setText(DisplayText(text));
  FitLabel(*status_, kStatusWidth);
}

void TForm1::ReadStarted() {
  // Only the first of several nested reads locks the controls, and only the last ReadEnded unlocks
  // them. A read during a run changes neither.
  if (list_.ReadStarted()) SetBusy(true);
}

void TForm1::ReadEnded() {
  if (list_.ReadEnded()) SetBusy(false);
}

int TForm1::StepTarget(int direction) const {
  return list_.StepTarget(direction);
}

void TForm1::FormDropFiles(const std::vector<std::string>& paths) {
  AppendEntries(paths);
}

void TForm1::addlistClick() {
  FileRequest request;
  request.folder = list_.LastDir();
  request.types = AddDialogTypes();
  const std::optional<std::vector<std::string>> files = dialogs_.OpenFiles(this, request);
  if (!files) return;
  ShowEntries(*files);
  list_.AddChosen(*files);
}

void TForm1::clearlistClick() {
  filelist_->clear();
  list_.Clear();
}

void TForm1::BrowseClick() {
  // The dialog starts in the folder typed in the field, else in that of the last Add dialog, else
  // in HOME. If none is known, it is given an empty name.
  std::string startFolder = FileNameIn(*savepath_);
  if (startFolder.empty()) startFolder = list_.LastDir();
  if (startFolder.empty())
    if (const char* home = std::getenv("HOME")) startFolder = home;
  const std::optional<std::string> folder = dialogs_.ChooseFolder(this, startFolder);
  if (!folder) return;
  std::error_code error;
  // A folder that exists already is no error here. When creating it fails, the field keeps its
  // former text.
  std::filesystem::create_directories(*folder, error);
  if (error) {
    ShowMessage(AboutFile(*folder, "cannot create the folder: " + error.message()),
                MessageKind::Error);
    return;
  }
  ShowFileName(*savepath_, *folder);
}

void TForm1::filelistDblClick() {
  if (Busy()) return;
  const int row = filelist_->SelectedRow();
  if (row < 0) return;
  SetStatus("Viewing...");
  SetAktFile(row);
  ReportErrors([&] {
    // The viewer's own reads nest inside this one, so the controls stay locked until ShowFile has
    // returned or thrown.
    ReadScope reading(*this);
    viewer_->ShowFile(Entry(row));
  });
}

void TForm1::RemoveSelectedEntry() {
  if (Busy()) return;
  const int row = filelist_->SelectedRow();
  if (row < 0 || row >= list_.Count()) return;
  const int select = list_.Remove(row);
  // takeItem hands the item over to the caller, so it must be deleted here. The controller's entry
  // goes first because Remove may refuse, and its result names the row to select.
  delete filelist_->takeItem(row);
  if (select >= 0) filelist_->setCurrentRow(select);
}

void TForm1::startClick() {
  if (Busy()) return;
  std::vector<std::string> entries = list_.Entries();
  progress_->setTextVisible(false);
  try {
    // The scope ends with the try block, so the controls are unlocked before an error is shown and
    // before the window is closed below.
    RunScope running(*this);
    RunConversion(std::move(entries), FileNameIn(*savepath_), OutputKindFromIndex(SaveasIndex()),
                  MakeRunHooks());
  } catch (const std::exception& error) {
    // The run stopped at this entry: the bar stays where it stopped and says so.
    SetStatus("Stopped...");
    progress_->setFormat("Stopped at %p%");
    progress_->setTextVisible(true);
    ShowMessage(error.what(), MessageKind::Error);
  }
  // A close asked for during the run is carried out here. It must wait until the lock is released,
  // since closeEvent would otherwise ignore it again.
  if (closeWhenIdle_) {
    closeWhenIdle_ = false;
    close();
  }
}

RunHooks TForm1::MakeRunHooks() {
  RunHooks hooks;
  hooks.status = [this](std::string_view text) { SetStatus(text); };
  hooks.progress = [this](int percent) { progress_->setValue(percent); };
  hooks.message = [this](std::string_view text, MessageKind kind) { ShowMessage(text, kind); };
  if (probar_)
    hooks.load = probar_->Hooks();
  else
    hooks.load.yield = ProcessPendingEvents;
  return hooks;
}

int TForm1::SaveasIndex() const {
  // Goes by the text, as typing does not move the box's current index. The match is exact: "Save
  // as TXT" gives 1, while "save as txt" gives -1 and is therefore written as STP.
  return saveas_->findText(saveas_->currentText());
}

void TForm1::SetBusy(bool busy) {
  // Must be read before the controls are disabled, because a disabled control loses the focus. It
  // is given back only after they are enabled again.
  if (busy) focusBeforeBusy_ = focusWidget();
  for (QWidget* control :
       std::initializer_list<QWidget*>{addlist_, clearlist_, start_, Browse_, savepath_, saveas_})
    control->setEnabled(!busy);
  setAcceptDrops(!busy);
  if (!busy && focusBeforeBusy_) focusBeforeBusy_->setFocus();
}

void TForm1::ShowMessage(std::string_view text, MessageKind kind) {
  dialogs_.Message(this, DisplayText(text), kind);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!Busy() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  if (Busy()) return;
  std::vector<std::string> paths;
  // URLs that yield no local file name are skipped, and the rest of the drop is still added.
  for (const QUrl& url : event->mimeData()->urls())
    if (std::optional<std::string> path = LocalFileName(url)) paths.push_back(std::move(*path));
  ReportErrors([&] { FormDropFiles(paths); });
  event->acceptProposedAction();
}

// A viewer's read is stopped and the window closes at once. A run has no
// way to stop early without leaving its list half converted: the window
// closes once the run has ended.
void TForm1::closeEvent(QCloseEvent* event) {
  if (list_.CurrentWork() == FileListController::Work::View) {
    viewer_->CancelRead();
    event->accept();
    return;
  }
  if (list_.CurrentWork() == FileListController::Work::None) {
    event->accept();
    return;
  }
  event->ignore();
  if (closeWhenIdle_) return;
  // Set before the message, whose box processes events: another attempt to close then returns
  // above without a second notice. startClick reads the flag when the run is over.
  closeWhenIdle_ = true;
  ShowMessage("The window closes when the work in progress has finished.", MessageKind::Notice);
}

}  // namespace rastelo
