#pragma once
// What the main window's list of files decides, without a window: the
// entries (file names as bytes, in the order added), the folder the Add
// dialog opens next, the entry the viewer shows (`AktFile`) and where Next
// and Last go from it, whether Next and Last may be pressed, and the lock
// while a run or the viewer reads files. The window (app/gui/mainform.*)
// forwards its events here and mirrors the result, as the viewer window
// mirrors ViewerController.

#include <functional>
#include <string>
#include <vector>

namespace rastelo {

// Choosing this many files or more in one Add dialog enables the viewer's
// Next button (two are not enough).
inline constexpr int kFilesThatEnableNext = 3;

class FileListController {
 public:
  // The viewer's Next and Last buttons, which the list enables and disables.
  struct Hooks {
    std::function<void(bool enabled)> setNextEnabled;
    std::function<void(bool enabled)> setLastEnabled;
  };

  enum class Work { None, Run, View };

  void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

  const std::vector<std::string>& Entries() const { return entries_; }
  int Count() const { return static_cast<int>(entries_.size()); }
  // Throws std::out_of_range ("The file list has no entry N.") outside it.
  const std::string& Entry(int index) const;

  // Appends file names in order, unfiltered (a drop, the command line).
  void Append(const std::vector<std::string>& paths);
  // Appends the files chosen in the Add dialog: the dialog opens in their
  // folder next time, and three or more enable Next.
  void AddChosen(const std::vector<std::string>& files);
  // Empties the list; Next and Last are disabled. AktFile stays.
  void Clear();
  // Removes entry `row` (nothing while Busy or outside the list) and returns
  // the entry to select then, or -1. The viewer keeps showing entry AktFile
  // and stays on the same file when an entry before it goes; when the shown
  // entry itself goes, Next shows the entry that followed it and Last the one
  // before it. Next and Last never step past the shorter list.
  int Remove(int row);

  const std::string& LastDir() const { return lastDir_; }

  int AktFile() const { return aktFile_; }
  void SetAktFile(int index);
  // The entry that Next (+1) or Last (-1) shows.
  int StepTarget(int direction) const;

  // The lock: a run, or reads of the viewer (which nest). Each returns
  // whether the controls' lock changed (the window then disables or enables
  // them).
  Work CurrentWork() const { return work_; }
  bool Busy() const { return work_ != Work::None; }
  bool RunStarted();
  bool RunEnded();
  bool ReadStarted();
  bool ReadEnded();

 private:
  void SetNext(bool enabled) const;
  void SetLast(bool enabled) const;

  Hooks hooks_;
  std::vector<std::string> entries_;
  std::string lastDir_;  // folder of the files last chosen in the Add dialog
  int aktFile_ = 0;      // index of the entry the viewer shows
  // The shown entry was removed: entry aktFile_ is the one that followed it.
  bool shownRemoved_ = false;
  Work work_ = Work::None;
  int reads_ = 0;  // reads of the viewer going on
};

}  // namespace rastelo
