#include "app/gui/mainform.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "app/gui/filelistbox.h"
#include "app/gui/icon.h"
#include "app/gui/probar.h"
#include "app/gui/userdialogs.h"

namespace rastelo {

namespace {

class NoViewer : public ViewerLink {
 public:
  void ShowFile(const std::string&) override {}
  void SetNextFileEnabled(bool) override {}
  void SetLastFileEnabled(bool) override {}
};
NoViewer noViewer;

constexpr int kClientWidth = 631;
constexpr int kClientHeight = 384;

QString FromText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// File names are bytes on disk; Qt holds them decoded.
std::string FileNameBytes(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// A label as wide as the given width or its text, whichever is wider.
void FitLabel(QLabel& label, int minimumWidth) {
  label.resize(std::max(minimumWidth, label.sizeHint().width()), label.height());
}

template <class Control>
Control* Place(QWidget* parent, const char* name, int left, int top, int width, int height) {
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

// Disables the controls while a run or a view reads files, and enables them
// again however it ends.
class TForm1::BusyScope {
 public:
  explicit BusyScope(TForm1& form) : form_(form) { form_.SetBusy(true); }
  ~BusyScope() { form_.SetBusy(false); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  TForm1& form_;
};

template <class Work>
void TForm1::ReportErrors(Work&& work) {
  try {
    work();
  } catch (const std::exception& error) {
    ShowMessage(QString::fromLocal8Bit(error.what()), "Error", MessageIcon::Error);
  }
}

template <class Work>
void TForm1::ReadLocked(Work&& work) {
  if (busy_) return;
  ReportErrors([&] {
    BusyScope scope(*this);
    work();
  });
  if (closeWhenIdle_) {
    closeWhenIdle_ = false;
    close();
  }
}

TForm1::TForm1(UserDialogs& dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), viewer_(&noViewer) {
  setObjectName("Form1");
  setWindowIcon(RasteloIcon());
  QFont font("MS Sans Serif");
  font.setPixelSize(11);
  setFont(font);
  setFixedSize(kClientWidth, kClientHeight);
  setAcceptDrops(true);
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
  saveas_->setInsertPolicy(QComboBox::NoInsert);
  saveas_->setCompleter(nullptr);
  saveas_->addItems({"Save as STP", "Save as TXT"});
  saveas_->setCurrentIndex(0);
  progress_ = Place<QProgressBar>(this, "progress", 8, 360, 521, 17);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  status_ = PlaceLabel(this, "status", "Waiting...", 560, 360, 46, 14);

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

void TForm1::AppendEntries(const QStringList& paths) {
  filelist_->addItems(paths);
}

int TForm1::EntryCount() const {
  return filelist_->count();
}

std::string TForm1::Entry(int index) const {
  if (index < 0 || index >= filelist_->count())
    throw std::out_of_range("The file list has no entry " + std::to_string(index + 1) + ".");
  return FileNameBytes(filelist_->item(index)->text());
}

void TForm1::SelectEntry(int index) {
  filelist_->setCurrentRow(index);
}

void TForm1::SetMainCaption(const std::string& caption) {
  setWindowTitle(QFile::decodeName(QByteArray::fromStdString(caption)));
}

void TForm1::SetStatus(std::string_view text) {
  status_->setText(FromText(text));
  FitLabel(*status_, 46);
}

void TForm1::FormDropFiles(const QStringList& paths) {
  AppendEntries(paths);
}

void TForm1::addlistClick() {
  const std::optional<QStringList> files =
      dialogs_.OpenFiles(this, {lastDir_, kAddDialogFilter, 1});
  if (!files) return;
  AppendEntries(*files);
  if (!files->isEmpty()) lastDir_ = QFileInfo(files->first()).absolutePath();
  if (files->size() >= 3) viewer_->SetNextFileEnabled(true);
}

void TForm1::clearlistClick() {
  filelist_->clear();
  viewer_->SetNextFileEnabled(false);
  viewer_->SetLastFileEnabled(false);
}

void TForm1::BrowseClick() {
  QString startFolder = savepath_->text();
  if (startFolder.isEmpty()) startFolder = lastDir_.isEmpty() ? QDir::homePath() : lastDir_ + "/";
  const std::optional<QString> folder = dialogs_.ChooseFolder(this, startFolder);
  if (!folder) return;
  std::error_code error;
  std::filesystem::create_directories(FileNameBytes(*folder), error);
  if (error) {
    ShowMessage(QString("Cannot create the folder \"%1\": %2.")
                    .arg(*folder, QString::fromLocal8Bit(error.message())),
                "Error", MessageIcon::Error);
    return;
  }
  savepath_->setText(*folder);
}

void TForm1::filelistDblClick() {
  if (busy_) return;
  const int row = filelist_->SelectedRow();
  if (row < 0) return;
  SetStatus("Viewing...");
  aktFile_ = row;
  ReadLocked([&] { viewer_->ShowFile(Entry(row)); });
}

// The viewer keeps showing entry AktFile; it stays on the same file when an
// entry before it goes, and Next and Last must not step past the shorter
// list.
void TForm1::RemoveSelectedEntry() {
  if (busy_) return;
  const int row = filelist_->SelectedRow();
  if (row < 0) return;
  delete filelist_->takeItem(row);
  if (row < aktFile_) --aktFile_;
  const int count = filelist_->count();
  if (aktFile_ + 1 >= count) viewer_->SetNextFileEnabled(false);
  if (aktFile_ - 1 < 0 || aktFile_ - 1 >= count) viewer_->SetLastFileEnabled(false);
  if (count > 0) filelist_->setCurrentRow(std::min(row, count - 1));
}

void TForm1::startClick() {
  if (busy_) return;
  std::vector<std::string> entries;
  entries.reserve(static_cast<std::size_t>(filelist_->count()));
  for (int i = 0; i < filelist_->count(); ++i) entries.push_back(Entry(i));
  ReadLocked([&] {
    RunConversion(std::move(entries), FileNameBytes(savepath_->text()),
                  OutputKindFromIndex(SaveasIndex()), MakeRunHooks());
  });
}

RunHooks TForm1::MakeRunHooks() {
  RunHooks hooks;
  hooks.status = [this](std::string_view text) { SetStatus(text); };
  hooks.progress = [this](int percent) { progress_->setValue(percent); };
  hooks.message = [this](std::string_view text, std::string_view caption, MessageIcon icon) {
    ShowMessage(FromText(text), FromText(caption), icon);
  };
  if (probar_)
    hooks.load = probar_->Hooks();
  else
    hooks.load.yield = ProcessPendingEvents;
  return hooks;
}

int TForm1::SaveasIndex() const {
  return saveas_->findText(saveas_->currentText());
}

void TForm1::SetBusy(bool busy) {
  busy_ = busy;
  if (busy) focusBeforeBusy_ = focusWidget();
  for (QWidget* control :
       std::initializer_list<QWidget*>{addlist_, clearlist_, start_, Browse_, savepath_, saveas_})
    control->setEnabled(!busy);
  setAcceptDrops(!busy);
  if (!busy && focusBeforeBusy_) focusBeforeBusy_->setFocus();
}

void TForm1::ShowMessage(const QString& text, const QString& caption, MessageIcon icon) {
  dialogs_.Message(this, text, caption, icon);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!busy_ && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  if (busy_) return;
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  ReportErrors([&] { FormDropFiles(paths); });
  event->acceptProposedAction();
}

// A run has no way to stop early: closing the window during a run or a view
// closes it once that has ended.
void TForm1::closeEvent(QCloseEvent* event) {
  if (!busy_) {
    event->accept();
    return;
  }
  event->ignore();
  if (closeWhenIdle_) return;
  closeWhenIdle_ = true;
  ShowMessage("The window closes when the work in progress has finished.", "Message",
              MessageIcon::None);
}

}  // namespace rastelo
