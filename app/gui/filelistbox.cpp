/*
 * Turns double clicks, Enter and Delete into signals that carry no row, so a receiver asks
 * SelectedRow; other keys go to the base list.
 */
#include "app/gui/filelistbox.h"

#include <QKeyEvent>

namespace rastelo {

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

int FileListBox::SelectedRow() const {
  // An entry can be current without being selected, so the current row would not do here.
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void FileListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  emit viewRequested();
}

void FileListBox::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      emit viewRequested();
      return;
    case Qt::Key_Delete:
      emit removeRequested();
      return;
    default:
      QListWidget::keyPressEvent(event);
  }
}

}  // namespace rastelo
