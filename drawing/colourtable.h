#pragma once
// The viewer's colour table, shared by the 3-D view (its surface's colours)
// and the 2-D maps (their "viewer" palette): 256 colours from blue through
// green, yellow and red to white; a height h in 0..1 selects entry
// round(255 h).

#include <array>

namespace rastelo {

using TColorTable = std::array<std::array<double, 3>, 256>;

// The table as the viewer builds it when it starts and at Esc (InitVars).
TColorTable ViewerColorTable();

}  // namespace rastelo
