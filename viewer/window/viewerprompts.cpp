/*
 * Puts the viewer's error message and picture save question to the user through Qt's modal
 * dialogs, each call blocking until answered.
 */
#include "viewer/window/viewerprompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace rastelo {

void DialogPrompts::ShowError(const QString& text, const QString& caption) {
  QMessageBox::critical(parent_, caption, text, QMessageBox::Ok);
}

QString DialogPrompts::AskPictureName(const QString& folder, const QString& name) {
  QFileDialog dialog(parent_, "Datei sichern als", folder);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({"BMP-Bilder *.bmp (*.bmp)", "Alle Dateien *.* (*)"});
  // Added only to a name without a suffix: "relief" comes back as "relief.bmp", "relief.png"
  // unchanged.
  dialog.setDefaultSuffix("bmp");
  // Saving again under the same name replaces the picture without a question.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.selectFile(name);
  // first() below needs a non-empty list, so an empty selection counts as a cancel.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

}  // namespace rastelo
