#pragma once
// How the main window and the viewer window reach each other, without either
// knowing the other's toolkit class: the main window implements
// MainWindowLink, the viewer window ViewerLink, and the program's entry
// connects the two.

#include <string>
#include <string_view>
#include <utility>

namespace rastelo {

// What the viewer uses of the main window: its file list, the index AktFile
// of the shown entry, the list's selection, its caption and status line.
class MainWindowLink {
 public:
  virtual ~MainWindowLink() = default;
  virtual int EntryCount() const = 0;
  virtual std::string Entry(int index) const = 0;  // full path
  virtual int AktFile() const = 0;
  virtual void SetAktFile(int index) = 0;
  virtual void SelectEntry(int index) = 0;
  virtual void SetMainCaption(const std::string& caption) = 0;
  virtual void SetStatus(std::string_view text) = 0;
  // Files are being read (a conversion run, or a read of the viewer), which
  // lets events through between its steps; the viewer starts no read of its
  // own then.
  virtual bool Busy() const { return false; }
  // The viewer reads a file meanwhile: the main window locks what a run
  // locks, as the read lets events through too. Calls nest.
  virtual void ReadStarted() {}
  virtual void ReadEnded() {}
  // The entry that Next (direction +1) or Last (-1) shows: the neighbour of
  // AktFile, unless the main window knows better (the shown entry was
  // removed from the list, and its neighbours moved).
  virtual int StepTarget(int direction) const { return AktFile() + direction; }
};

// The main window's side of a viewer that shows one file without a main
// window: pictures drawn from the command line, screenshots, benchmarks.
class SingleFileList : public MainWindowLink {
 public:
  explicit SingleFileList(std::string fileName = {}) : fileName_(std::move(fileName)) {}
  void SetFile(std::string fileName) { fileName_ = std::move(fileName); }
  const std::string& File() const { return fileName_; }

  int EntryCount() const override { return 1; }
  std::string Entry(int) const override { return fileName_; }
  int AktFile() const override { return 0; }
  void SetAktFile(int) override {}
  void SelectEntry(int) override {}
  void SetMainCaption(const std::string&) override {}
  void SetStatus(std::string_view) override {}

 private:
  std::string fileName_;
};

// What the main window uses of the viewer: showing a file (the caller has set
// AktFile to its index) and the Next and Last buttons.
class ViewerLink {
 public:
  virtual ~ViewerLink() = default;
  virtual void ShowFile(const std::string& fileName) = 0;
  virtual void SetNextFileEnabled(bool enabled) = 0;
  virtual void SetLastFileEnabled(bool enabled) = 0;
  // Stops a read that is going on; nothing of it is shown.
  virtual void CancelRead() {}
};

}  // namespace rastelo
