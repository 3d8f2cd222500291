#pragma once
// The icon of the program and its main window, in every size rendered from
// the icon's one source, packaging/icons/rastelo.svg.

#include <QIcon>

namespace rastelo {

QIcon RasteloIcon();

}  // namespace rastelo
