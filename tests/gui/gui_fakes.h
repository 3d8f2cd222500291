#pragma once
// Stand-ins for what the windows talk to: dialogs answered from a script
// (dialog_fakes.h), so that no test ever waits for a user, and a viewer that
// records what the main window asks of it.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialog_fakes.h"
#include "viewer/links.h"

namespace rastelo::testing {

// The control of a window by its object name; throws when it has none.
template <class Control>
Control* Find(const QWidget& form, const char* name) {
  auto* control = form.findChild<Control*>(name);
  if (!control) throw std::runtime_error(std::string("no control ") + name);
  return control;
}

class RecordingViewer : public ViewerLink {
 public:
  void ShowFile(const std::string& fileName) override {
    shown.push_back(fileName);
    if (whileShowing) whileShowing();
    if (!failWith.empty()) throw std::runtime_error(failWith);
  }
  void SetNextFileEnabled(bool enabled) override { nextEnabled = enabled; }
  void SetLastFileEnabled(bool enabled) override { lastEnabled = enabled; }
  void CancelRead() override { ++cancelled; }

  std::vector<std::string> shown;
  std::optional<bool> nextEnabled;  // nothing: never set
  std::optional<bool> lastEnabled;
  int cancelled = 0;
  std::string failWith;  // when set, ShowFile raises an error with this message
  // Called while a file is being shown, as a reader's yield would be.
  std::function<void()> whileShowing;
};

}  // namespace rastelo::testing
