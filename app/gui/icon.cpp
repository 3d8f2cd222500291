#include "app/gui/icon.h"

#include <QDir>

namespace rastelo {

QIcon RasteloIcon() {
  // Every size rendered from the icon's SVG is compiled in under :/icons.
  QIcon icon;
  const QDir folder(":/icons");
  for (const QString& name : folder.entryList({"rastelo-*.png"}, QDir::Files))
    icon.addFile(folder.filePath(name));
  return icon;
}

}  // namespace rastelo
