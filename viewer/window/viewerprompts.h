#pragma once
// The viewer's modal questions and messages behind a small interface, so that
// window tests can answer them without blocking.

#include <QString>

class QWidget;

namespace rastelo {

class ViewerPrompts {
 public:
  virtual ~ViewerPrompts() = default;
  // A modal message box with an OK button and an error icon.
  virtual void ShowError(const QString& text, const QString& caption) = 0;
  // The save dialog for pictures, opened in `folder` with `name` proposed.
  // Returns the chosen file, or an empty text when the user cancels.
  virtual QString AskPictureName(const QString& folder, const QString& name) = 0;
};

// The real dialogs, over `parent`.
class DialogPrompts : public ViewerPrompts {
 public:
  explicit DialogPrompts(QWidget* parent) : parent_(parent) {}
  void ShowError(const QString& text, const QString& caption) override;
  QString AskPictureName(const QString& folder, const QString& name) override;

 private:
  QWidget* parent_;
};

}  // namespace rastelo
