#pragma once
// The icon of the program and its main window: a small coloured height map.

#include <QIcon>

namespace rastelo {

QIcon RasteloIcon();

}  // namespace rastelo
