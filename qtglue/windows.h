#pragma once
// Placing the program's top-level windows.

class QWidget;

namespace rastelo {

// Moves a top-level window, frame included, to the centre of the available
// area of the screen it is on (the primary screen before it has one).
void CentreOnScreen(QWidget& window);

}  // namespace rastelo
