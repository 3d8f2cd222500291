#pragma once
// Stand-ins for what the windows talk to: dialogs answered from a script,
// so that no test ever waits for a user, and a viewer that records what the
// main window asks of it.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/gui/userdialogs.h"
#include "viewer/links.h"

namespace rastelo::testing {

// The control of a window by its object name; throws when it has none.
template <class Control>
Control* Find(const QWidget& form, const char* name) {
  auto* control = form.findChild<Control*>(name);
  if (!control) throw std::runtime_error(std::string("no control ") + name);
  return control;
}

struct ShownMessage {
  QString text;
  QString caption;
  MessageIcon icon;
};

class ScriptedDialogs : public UserDialogs {
 public:
  void Message(QWidget*, const QString& text, const QString& caption, MessageIcon icon) override {
    messages.push_back({text, caption, icon});
    if (onMessage) onMessage(messages.back());
  }

  std::optional<QStringList> OpenFiles(QWidget*, const OpenFilesRequest& request) override {
    openRequests.push_back(request);
    return filesToChoose;
  }

  std::optional<QString> ChooseFolder(QWidget*, const QString& startFolder) override {
    folderStarts.push_back(startFolder);
    return folderToChoose;
  }

  // What the user answers; nothing means Cancel.
  std::optional<QStringList> filesToChoose;
  std::optional<QString> folderToChoose;
  // Called while a message box would be open, to look at the windows then.
  std::function<void(const ShownMessage&)> onMessage;

  std::vector<ShownMessage> messages;
  std::vector<OpenFilesRequest> openRequests;
  std::vector<QString> folderStarts;
};

class RecordingViewer : public ViewerLink {
 public:
  void ShowFile(const std::string& fileName) override {
    shown.push_back(fileName);
    if (whileShowing) whileShowing();
    if (!failWith.empty()) throw std::runtime_error(failWith);
  }
  void SetNextFileEnabled(bool enabled) override { nextEnabled = enabled; }
  void SetLastFileEnabled(bool enabled) override { lastEnabled = enabled; }

  std::vector<std::string> shown;
  std::optional<bool> nextEnabled;  // nothing: never set
  std::optional<bool> lastEnabled;
  std::string failWith;  // when set, ShowFile raises an error with this message
  // Called while a file is being shown, as a reader's yield would be.
  std::function<void()> whileShowing;
};

}  // namespace rastelo::testing
