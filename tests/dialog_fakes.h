#pragma once
// Dialogs answered from a script, so that no test of a window ever waits for
// a user: what each dialog was asked is recorded, and the answers are
// given in advance.

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qtglue/dialogs.h"

namespace rastelo::testing {

struct ShownMessage {
  QString text;
  MessageKind kind;
  QString caption;  // as the message box shows it
};

struct AskedQuestion {
  QString caption;
  QString text;
};

class ScriptedDialogs : public Dialogs {
 public:
  void Message(QWidget*, const QString& text, MessageKind kind) override {
    messages.push_back({text, kind, MessageCaption(kind)});
    if (onMessage) onMessage(messages.back());
  }

  bool Ask(QWidget*, const QString& caption, const QString& text) override {
    questions.push_back({caption, text});
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::optional<std::vector<std::string>> OpenFiles(QWidget*, const FileRequest& request) override {
    openRequests.push_back(request);
    return filesToChoose;
  }

  std::optional<std::string> SaveFile(QWidget*, const FileRequest& request) override {
    saveRequests.push_back(request);
    if (savesToChoose.empty()) return std::nullopt;
    std::string name = savesToChoose.front();
    savesToChoose.pop_front();
    return name;
  }

  std::optional<std::string> ChooseFolder(QWidget*, const std::string& startFolder) override {
    folderStarts.push_back(startFolder);
    return folderToChoose;
  }

  // What the user answers; nothing (or no answer left) means Cancel, or No.
  std::optional<std::vector<std::string>> filesToChoose;
  std::deque<std::string> savesToChoose;
  std::optional<std::string> folderToChoose;
  std::deque<bool> answers;
  // Called while a message box would be open, to look at the windows then.
  std::function<void(const ShownMessage&)> onMessage;

  std::vector<ShownMessage> messages;
  std::vector<AskedQuestion> questions;
  std::vector<FileRequest> openRequests;
  std::vector<FileRequest> saveRequests;
  std::vector<std::string> folderStarts;
};

}  // namespace rastelo::testing
