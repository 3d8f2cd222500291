/*
 * Lets the user pick files or a folder while keeping each name as bytes beside the text that shows
 * it. ShowFolder checks and sets folder_, then Relist fills the list from it; selecting entries
 * copies their names to the name field and remembers that text in selectionText_. accept()
 * compares the two to tell a selection from a typed name, and either steps into a folder, shows a
 * reason and stays open, or fills chosen_ and closes. Folder changes go through ShowFolder, so
 * folder_, the "Look in" field and the list change together.
 */
#include "qtglue/filechooser.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "qtglue/text.h"

namespace rastelo {

namespace fs = std::filesystem;

namespace {

// Whether an entry of the list is a folder, kept beside its name's bytes.
constexpr int kFolderRole = kFileNameRole + 1;

// kColumns is the number of columns and must stay last.
enum Column { kName, kSize, kModified, kColumns };

QString ProblemText(const std::string& folder, const std::error_code& error) {
  return DisplayText(folder + ": " + error.message());
}

// The name of a listed entry, as bytes, and whether it is a folder.
std::string NameOf(const QTreeWidgetItem& item) {
  return item.data(kName, kFileNameRole).toByteArray().toStdString();
}
bool IsFolderEntry(const QTreeWidgetItem& item) {
  return item.data(kName, kFolderRole).toBool();
}

bool IsFolder(const std::string& path) {
  // With an error_code a missing or unreachable path does not throw; it simply counts as no
  // folder.
  std::error_code error;
  return fs::is_directory(path, error);
}

QString Modified(const fs::directory_entry& entry) {
  std::error_code error;
  const fs::file_time_type time = entry.last_write_time(error);
  // An entry whose time cannot be read is still listed, with this column blank.
  if (error) return {};
  // The epoch of file_clock need not be that of Unix, which fromSecsSinceEpoch counts from, hence
  // the step through to_sys.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(time).time_since_epoch());
  return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds.count()), QLocale::ShortFormat);
}

}  // namespace

FileChooser::FileChooser(Mode mode, const FileRequest& request, QWidget* parent)
    : QDialog(parent), mode_(mode), request_(request) {
  setObjectName("FileChooser");
  setWindowTitle(!request.title.isEmpty() ? request.title
                 : mode == Mode::Folder   ? QString("Choose a folder")
                 : mode == Mode::SaveFile ? QString("Save as")
                                          : QString("Open"));
  auto* grid = new QGridLayout(this);

  grid->addWidget(new QLabel("Look in:", this), 0, 0);
  lookIn_ = new QLineEdit(this);
  lookIn_->setObjectName("lookIn");
  grid->addWidget(lookIn_, 0, 1);
  auto* up = new QToolButton(this);
  up->setObjectName("up");
  up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  up->setToolTip("Parent folder");
  grid->addWidget(up, 0, 2);

  entries_ = new QTreeWidget(this);
  entries_->setObjectName("entries");
  entries_->setColumnCount(kColumns);
  entries_->setHeaderLabels({"Name", "Size", "Date Modified"});
  entries_->setRootIsDecorated(false);
  entries_->setUniformRowHeights(true);
  entries_->setSelectionMode(mode == Mode::OpenFiles ? QAbstractItemView::ExtendedSelection
                                                     : QAbstractItemView::SingleSelection);
  entries_->header()->setSectionResizeMode(kName, QHeaderView::Stretch);
  entries_->header()->setStretchLastSection(false);
  grid->addWidget(entries_, 1, 0, 1, 3);

  problem_ = new QLabel(this);
  problem_->setObjectName("problem");
  problem_->setStyleSheet("color: red");
  problem_->setWordWrap(true);
  problem_->hide();
  grid->addWidget(problem_, 2, 0, 1, 3);

  grid->addWidget(new QLabel(mode == Mode::Folder ? "Folder:" : "File name:", this), 3, 0);
  name_ = new QLineEdit(this);
  name_->setObjectName("fileName");
  grid->addWidget(name_, 3, 1, 1, 2);

  types_ = new QComboBox(this);
  types_->setObjectName("fileType");
  // The first item added moves the current index from -1 to 0, and setCurrentIndex may move it
  // again. The signal is connected further down, so neither runs Relist before folder_ is set.
  for (const FileType& type : request.types) types_->addItem(type.description);
  if (mode != Mode::Folder && !request.types.empty()) {
    // An index out of range selects the nearest entry: 7 with three types gives 2. The test for
    // empty types above keeps the upper bound from being -1.
    types_->setCurrentIndex(std::clamp(request.type, 0, types_->count() - 1));
    grid->addWidget(new QLabel("Files of type:", this), 4, 0);
    grid->addWidget(types_, 4, 1, 1, 2);
  } else {
    // The box exists in every mode, since Relist and SuffixFor may ask for its index; here it is
    // only hidden.
    types_->hide();
  }

  auto* buttons = new QDialogButtonBox(this);
  buttons->setObjectName("buttons");
  buttons->addButton(mode == Mode::SaveFile ? QDialogButtonBox::Save : QDialogButtonBox::Open);
  buttons->addButton(QDialogButtonBox::Cancel);
  grid->addWidget(buttons, 5, 0, 1, 3);

  // Enter in the folder field or the list acts there, not on the dialog.
  lookIn_->installEventFilter(this);
  entries_->installEventFilter(this);
  // The parent of "/" is "/" itself, so the button stays at the root.
  connect(up, &QToolButton::clicked, this,
          [this] { ShowFolder(fs::path(folder_).parent_path().native()); });
  connect(entries_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { Activated(item); });
  connect(entries_, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
  connect(types_, &QComboBox::currentIndexChanged, this, [this] { Relist(); });
  connect(buttons, &QDialogButtonBox::accepted, this, &FileChooser::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &FileChooser::reject);

  std::error_code error;
  std::string start = request.folder;
  // A folder that is not given or no longer exists gives way to the working folder.
  if (start.empty() || !IsFolder(start)) start = fs::current_path(error).native();
  // If that cannot be read either, the root is listed; a successful listing also hides the message
  // left by the first attempt.
  if (!ShowFolder(start)) ShowFolder("/");
  if (mode == Mode::SaveFile && !request.name.empty()) ShowFileName(*name_, request.name);
  name_->setFocus();
  // Selected so that typing replaces the proposed name at once.
  name_->selectAll();
  resize(640, 420);
}

bool FileChooser::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  if (watched == lookIn_) {
    // An unedited field yields the folder's original bytes, so a path that is not valid UTF-8 can
    // be listed again.
    ShowFolder(FileNameIn(*lookIn_));
    return true;
  }
  if (watched == entries_ && entries_->currentItem()) {
    Activated(entries_->currentItem());
    return true;
  }
  return false;
}

bool FileChooser::ShowFolder(const std::string& folder) {
  // Works on the text alone: "/data/x/../y/" becomes "/data/y/", and the next line makes it
  // "/data/y". The root keeps its only slash because of the size test.
  std::string normal = fs::path(folder).lexically_normal().native();
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  std::error_code error;
  // Opened as a trial before any member changes, so that a folder that cannot be read leaves
  // folder_ and the list as they were.
  fs::directory_iterator probe(normal, error);
  if (error) {
    Refuse(ProblemText(folder, error));
    return false;
  }
  folder_ = normal;
  ShowFileName(*lookIn_, folder_);
  Relist();
  return true;
}

void FileChooser::Relist() {
  problem_->hide();
  entries_->clear();
  // Null means no filter: in Folder mode, or when the request has no types and the index is -1.
  // Otherwise the index of the box is also the index in request_.types, as the items were added in
  // that order.
  const FileType* type = mode_ != Mode::Folder && types_->currentIndex() >= 0
                             ? &request_.types[static_cast<std::size_t>(types_->currentIndex())]
                             : nullptr;
  struct Entry {
    std::string name;
    QString shown;
    bool folder;
    std::uintmax_t size;
    QString modified;
  };
  std::vector<Entry> listed;
  std::error_code error;
  // Both the constructor and increment() report through `error` instead of throwing, and a failure
  // ends the loop.
  for (fs::directory_iterator it(folder_, fs::directory_options::skip_permission_denied, error),
       end;
       !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().native();
    if (name.empty() || name.front() == '.') continue;
    std::error_code statError;
    // Follows symbolic links, so a link to a folder is listed and entered as a folder.
    const bool folder = it->is_directory(statError);
    // The type filter applies to files only; folders stay listed so that the user can step through
    // them.
    if (!folder && (mode_ == Mode::Folder || (type && !FileTypeShows(*type, name)))) continue;
    const std::uintmax_t size = folder ? 0 : it->file_size(statError);
    // On failure file_size returns the largest value of its type, which would be shown as an
    // absurd size; 0 is stored instead.
    listed.push_back({name, DisplayText(name), folder, statError ? 0 : size, Modified(*it)});
  }
  // Comes after problem_ was hidden at the top, so the reason stays visible, together with the
  // entries read before the failure.
  if (error) Refuse(ProblemText(folder_, error));
  std::sort(listed.begin(), listed.end(), [](const Entry& a, const Entry& b) {
    // Folders come first, then names as the user's locale sorts them. A Latin-1 and a UTF-8 "ä"
    // look the same, so their bytes decide and the order stays fixed.
    if (a.folder != b.folder) return a.folder;
    const int order = QString::localeAwareCompare(a.shown, b.shown);
    return order != 0 ? order < 0 : a.name < b.name;
  });
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(listed.size()));
  for (const Entry& entry : listed) {
    auto* item = new QTreeWidgetItem;
    item->setText(kName, entry.shown);
    item->setIcon(kName, entry.folder ? folderIcon : fileIcon);
    // The shown text cannot always be turned back into the name, so later steps read these bytes
    // through NameOf.
    item->setData(kName, kFileNameRole, QByteArray::fromStdString(entry.name));
    item->setData(kName, kFolderRole, entry.folder);
    if (!entry.folder) {
      item->setText(kSize, QLocale().formattedDataSize(static_cast<qint64>(entry.size)));
      item->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
    }
    item->setText(kModified, entry.modified);
    items << item;
  }
  // The tree takes ownership of the items here.
  entries_->addTopLevelItems(items);
  entries_->resizeColumnToContents(kSize);
  entries_->resizeColumnToContents(kModified);
}

std::string FileChooser::FullPath(const std::string& name) const {
  // An absolute name stands by itself, whatever folder is listed.
  if (name.starts_with('/')) return name;
  std::string path = folder_;
  // The root already ends in a slash: "a" gives "/a" there, but "/data/a" in "/data".
  if (path != "/") path += '/';
  return path + name;
}

QString FileChooser::SuffixFor(const std::string& name) const {
  // A dot anywhere counts as an extension, so "scan.v2" is saved under just that name.
  if (name.find('.') != std::string::npos) return {};
  const int selected = types_->currentIndex();
  if (selected >= 0 && static_cast<std::size_t>(selected) < request_.types.size()) {
    const auto& patterns = request_.types[static_cast<std::size_t>(selected)].patterns;
    // Only a single pattern with plain text after "*." gives the extension: "*.png" yields "png".
    // For "*", "*.p?g" or a type with two patterns the default is used.
    if (patterns.size() == 1 && patterns[0].starts_with("*.") &&
        patterns[0].find_first_of("*?[", 2) == std::string::npos)
      return QString::fromStdString(patterns[0].substr(2));
  }
  return request_.defaultSuffix;
}

void FileChooser::Activated(QTreeWidgetItem* item) {
  if (IsFolderEntry(*item)) {
    ShowFolder(FullPath(NameOf(*item)));
    return;
  }
  // A file takes the same way as the dialog's button, so a double click and the button give the
  // same result.
  accept();
}

void FileChooser::SelectionChanged() {
  std::vector<std::string> names;
  // In the file modes a selected folder is left out, so that it does not overwrite a file name
  // already in the field.
  for (QTreeWidgetItem* item : entries_->selectedItems())
    if (!IsFolderEntry(*item) || mode_ == Mode::Folder) names.push_back(NameOf(*item));
  if (names.size() == 1) {
    ShowFileName(*name_, names.front());
  } else if (names.size() > 1) {
    QStringList shown;
    // The quoted names are for reading only. They are never parsed back: accept() takes the
    // selected entries while this text is unchanged.
    for (const std::string& name : names) shown << '"' + DisplayText(name) + '"';
    name_->setText(shown.join(' '));
  }
  // Left empty when no entry counts, so that whatever remains in the field is treated as typed.
  selectionText_ = names.empty() ? QString() : name_->text();
}

void FileChooser::Refuse(const QString& why) {
  problem_->setText(why);
  problem_->show();
}

void FileChooser::accept() {
  // Each return that keeps the dialog open comes before chosen_ is filled again, so Chosen() stays
  // empty until something is accepted.
  chosen_.clear();
  // Selected entries first: their bytes are known exactly.
  std::vector<std::string> selectedFiles, selectedFolders;
  // Walks the rows rather than selectedItems(), so that the result follows the order of the list
  // and not that of the clicks.
  for (int i = 0; i < entries_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = entries_->topLevelItem(i);
    if (!item->isSelected()) continue;
    (IsFolderEntry(*item) ? selectedFolders : selectedFiles).push_back(FullPath(NameOf(*item)));
  }
  // Trimmed only to see whether there is a name. The path itself comes from FileNameIn, so blanks
  // at the ends of a real name are kept.
  const QString typed = name_->text().trimmed();
  // The name field shows the selection until the user types another name.
  const bool nameIsSelection = !selectionText_.isEmpty() && name_->text() == selectionText_;
  switch (mode_) {
    case Mode::OpenFiles:
      if (!selectedFiles.empty() && nameIsSelection) {
        chosen_ = selectedFiles;
      } else if (!typed.isEmpty()) {
        const std::string path = FullPath(FileNameIn(*name_));
        // Naming a folder steps into it. The field is then cleared, or the next accept would look
        // for the same name inside that folder.
        if (IsFolder(path)) {
          ShowFolder(path);
          name_->clear();
          return;
        }
        std::error_code error;
        // Links are followed; a device or a pipe is refused like a missing file.
        if (!fs::is_regular_file(path, error)) {
          Refuse(DisplayText(path) + ": no such file");
          return;
        }
        chosen_ = {path};
      } else if (selectedFolders.size() == 1) {
        // No name but one folder selected: the button enters it, as a double click would.
        ShowFolder(selectedFolders.front());
        return;
      }
      break;
    case Mode::SaveFile: {
      if (typed.isEmpty()) {
        if (selectedFolders.size() == 1) ShowFolder(selectedFolders.front());
        return;
      }
      std::string path = FullPath(FileNameIn(*name_));
      if (IsFolder(path)) {
        ShowFolder(path);
        name_->clear();
        return;
      }
      // Only the last part is searched for a dot, so "/data.v1/scan" still gets an extension.
      const std::string name = fs::path(path).filename().native();
      const QString suffix = SuffixFor(name);
      if (!suffix.isEmpty()) {
        // SuffixFor returns the extension without its dot: "scan" with the type "*.png" becomes
        // "scan.png".
        path += '.';
        path += TypedFileName(suffix);
      }
      chosen_ = {path};
      break;
    }
    // A name in the field comes first, and selecting a folder puts its name there. With an empty
    // field a single selected folder is taken, and failing that the folder listed, so this mode
    // always has a result. Existence is not checked.
    case Mode::Folder:
      if (!typed.isEmpty())
        chosen_ = {FullPath(FileNameIn(*name_))};
      else if (selectedFolders.size() == 1)
        chosen_ = selectedFolders;
      else
        chosen_ = {folder_};
      break;
  }
  // Only OpenFiles can arrive here with nothing, when the field is empty and there is not exactly
  // one folder selected; the dialog then stays open.
  if (chosen_.empty()) return;
  QDialog::accept();
}

}  // namespace rastelo
