#pragma once
// The list box of the main window's file list. Besides the mouse it answers
// the keyboard: Enter asks to view the selected entry, as a double click
// does, and Delete asks to remove it.

#include <QListWidget>

namespace rastelo {

class FileListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit FileListBox(QWidget* parent = nullptr);

  // The row of the selected entry, or -1 when none is selected.
  int SelectedRow() const;

 signals:
  // A double click anywhere in the list, or Enter.
  void viewRequested();
  void removeRequested();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace rastelo
