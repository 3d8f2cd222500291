/*
 * Holds the file list's state and reports changes to its owner through return values and two
 * optional hooks. Entries are addressed by index, so adding, clearing and removing also decide
 * whether Next and Last may still be pressed. One lock, work_, is shared by runs and viewer reads:
 * whichever takes it first keeps it until its own end call, and reads_ counts the nested reads.
 */
#include "app/filelistcontroller.h"

#include <algorithm>
#include <stdexcept>

#include "heightmap/filename.h"

namespace rastelo {

namespace {

// The folder of a file name, without its trailing separator.
std::string FolderOf(const std::string& fileName) {
  std::string folder = SplitName(fileName).Path;
  if (folder.size() > 1 && IsPathSeparator(folder.back())) folder.pop_back();
  return folder;
}

}  // namespace

const std::string& FileListController::Entry(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("The file list has no entry " + std::to_string(index + 1) + ".");
  return entries_[static_cast<std::size_t>(index)];
}

void FileListController::Append(const std::vector<std::string>& paths) {
  entries_.insert(entries_.end(), paths.begin(), paths.end());
}

void FileListController::AddChosen(const std::vector<std::string>& files) {
  Append(files);
  if (!files.empty()) lastDir_ = FolderOf(files.front());
  if (static_cast<int>(files.size()) >= kFilesThatEnableNext) SetNext(true);
}

void FileListController::Clear() {
  entries_.clear();
  SetNext(false);
  SetLast(false);
}

int FileListController::Remove(int row) {
  if (Busy() || row < 0 || row >= Count()) return -1;
  entries_.erase(entries_.begin() + row);
  if (row < aktFile_) --aktFile_;
  if (row == aktFile_) shownRemoved_ = true;
  const int count = Count();
  // Buttons are only switched off here, never on. With two entries left and entry 1 shown, Next
  // would aim at 2, which is past the end.
  if (StepTarget(+1) >= count) SetNext(false);
  if (StepTarget(-1) < 0 || StepTarget(-1) >= count) SetLast(false);
  // The selection stays on the same row unless the last one went: removing row 2 of three leaves
  // two entries and selects row 1.
  return count > 0 ? std::min(row, count - 1) : -1;
}

void FileListController::SetAktFile(int index) {
  aktFile_ = index;
  shownRemoved_ = false;
}

int FileListController::StepTarget(int direction) const {
  // The entry that followed the removed one took its place.
  if (shownRemoved_ && direction > 0) return aktFile_;
  return aktFile_ + direction;
}

bool FileListController::RunStarted() {
  if (work_ != Work::None) return false;
  work_ = Work::Run;
  return true;
}

bool FileListController::RunEnded() {
  if (work_ != Work::Run) return false;
  work_ = Work::None;
  return true;
}

bool FileListController::ReadStarted() {
  // The read is counted even when a run holds the lock, so that the matching ReadEnded brings
  // reads_ back to zero.
  if (reads_++ > 0 || work_ != Work::None) return false;
  work_ = Work::View;
  return true;
}

bool FileListController::ReadEnded() {
  if (--reads_ > 0 || work_ != Work::View) return false;
  work_ = Work::None;
  return true;
}

void FileListController::SetNext(bool enabled) const {
  if (hooks_.setNextEnabled) hooks_.setNextEnabled(enabled);
}

void FileListController::SetLast(bool enabled) const {
  if (hooks_.setLastEnabled) hooks_.setLastEnabled(enabled);
}

}  // namespace rastelo
