/*
 * Turns a type list written with "|" into name filters for Qt's file dialog, and shows the message
 * box and choosers with Qt's widgets. OpenFiles sends the request's filter through ParseFileTypes
 * and then QtNameFilters, which keep the order of the entries, so the requested index still fits.
 * A cancelled chooser comes back as nullopt.
 */
#include "app/gui/userdialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace rastelo {

std::vector<FileTypeEntry> ParseFileTypes(const QString& filter) {
  const QStringList parts = filter.split('|');
  std::vector<FileTypeEntry> entries;
  // Stops before a lone last part: "A|*.a|B" gives one entry, an empty filter none.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) entries.push_back({parts[i], parts[i + 1]});
  return entries;
}

namespace {

// Instruments name their files in either case, and the run reads A.PLT as
// a.plt; Qt's dialog compares names case-sensitively on this platform.
QString AnyCase(const QString& pattern) {
  QString result;
  // Letters become two-character sets, other characters stay: *.plt turns into *.[pP][lL][tT].
  for (QChar c : pattern)
    result += c.isLetter() ? QString("[%1%2]").arg(c.toLower(), c.toUpper()) : QString(c);
  return result;
}

}  // namespace

QStringList QtNameFilters(const std::vector<FileTypeEntry>& entries) {
  QStringList filters;
  for (const FileTypeEntry& entry : entries) {
    QStringList patterns;
    for (const QString& pattern : entry.patterns.split(';', Qt::SkipEmptyParts))
      patterns << AnyCase(pattern);
    filters << entry.description + " (" + patterns.join(' ') + ")";
  }
  return filters;
}

void QtDialogs::Message(QWidget* parent, const QString& text, const QString& caption,
                        MessageIcon icon) {
  QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption,
                  text, QMessageBox::Ok, parent);
  box.exec();
}

std::optional<QStringList> QtDialogs::OpenFiles(QWidget* parent, const OpenFilesRequest& request) {
  QFileDialog dialog(parent, QString(), request.startFolder);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  const QStringList filters = QtNameFilters(ParseFileTypes(request.filter));
  dialog.setNameFilters(filters);
  // The index counts from 1, so 2 selects filters[1]; a number out of range keeps the dialog's own
  // selection.
  if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
    dialog.selectNameFilter(filters[request.filterIndex - 1]);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedFiles();
}

std::optional<QString> QtDialogs::ChooseFolder(QWidget* parent, const QString& startFolder) {
  const QString folder = QFileDialog::getExistingDirectory(parent, QString(), startFolder);
  // Qt returns an empty string when the user cancels.
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

}  // namespace rastelo
