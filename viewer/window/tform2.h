#pragma once
// The viewer window Form2. Placeholder: an empty hidden window until the
// surface viewer is built.

#include <QWidget>

#include "viewer/links.h"

namespace rastelo {

class TForm2 : public QWidget, public ViewerLink {
  Q_OBJECT
 public:
  explicit TForm2(MainWindowLink& main, QWidget* parent = nullptr);

  void ShowFile(const std::string& fileName) override;
  void SetNextFileEnabled(bool enabled) override;
  void SetLastFileEnabled(bool enabled) override;

 private:
  MainWindowLink& main_;
};

}  // namespace rastelo
