#pragma once
// A main window for viewer tests: a file list, AktFile, selection, caption
// and status, recorded so that tests can look at them; and a viewer on it
// that counts its redraws and records its error messages.

#include <string>
#include <string_view>
#include <vector>

#include "viewer/links.h"
#include "viewer/viewercontroller.h"

namespace rastelo::testing {

class FakeMainWindow : public MainWindowLink {
 public:
  std::vector<std::string> files;
  int aktFile = 0;
  int selected = -1;
  std::string caption = "Rastelo";
  std::string status;
  bool busy = false;
  int reads = 0;         // reads of the viewer going on
  int readsStarted = 0;  // all reads the viewer started

  int EntryCount() const override { return static_cast<int>(files.size()); }
  std::string Entry(int index) const override { return files.at(static_cast<std::size_t>(index)); }
  int AktFile() const override { return aktFile; }
  void SetAktFile(int index) override { aktFile = index; }
  void SelectEntry(int index) override { selected = index; }
  void SetMainCaption(const std::string& text) override { caption = text; }
  void SetStatus(std::string_view text) override { status = text; }
  bool Busy() const override { return busy || reads > 0; }
  void ReadStarted() override {
    ++reads;
    ++readsStarted;
  }
  void ReadEnded() override { --reads; }
};

struct ShownError {
  std::string text, caption;
  bool operator==(const ShownError&) const = default;
};

struct FakeViewer {
  FakeMainWindow main;
  int redraws = 0;
  std::vector<ShownError> errors;
  ViewerController viewer;

  explicit FakeViewer(char decimalSeparator = '.')
      : viewer(main,
               {[this] { ++redraws; },
                [this](std::string_view text, std::string_view caption) {
                  errors.push_back({std::string(text), std::string(caption)});
                }},
               decimalSeparator) {}

  // Shows entry `index` of the list as a double click does.
  bool Show(int index) {
    main.aktFile = index;
    return viewer.ShowFile(main.files.at(static_cast<std::size_t>(index)));
  }
};

}  // namespace rastelo::testing
