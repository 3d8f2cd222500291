#include "drawing/colourtable.h"

namespace rastelo {

TColorTable ViewerColorTable() {
  TColorTable table{};
  // Four runs of 64 entries, t = i / 64: blue to green, green to yellow,
  // yellow to red, red to white.
  for (int i = 1; i <= 64; ++i) {
    const double t = (4.0 * i) / 256.0;
    table[i - 1] = {0.0, t, 1.0 - t};
    table[i + 63] = {t, 1.0, 0.0};
    table[i + 127] = {1.0, 1.0 - t, 0.0};
    table[i + 191] = {1.0, t, t};
  }
  return table;
}

}  // namespace rastelo
