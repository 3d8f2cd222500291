#include "app/gui/icon.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace rastelo {

namespace {

// Two hills on a plane, heights 0 to 1, on a grid of `size` points.
double Height(int x, int y, int size) {
  auto hill = [&](double cx, double cy, double radius) {
    const double dx = x - cx * size, dy = y - cy * size, r = radius * size;
    return std::exp(-(dx * dx + dy * dy) / (r * r));
  };
  return std::min(1.0, 0.9 * hill(0.35, 0.4, 0.25) + 0.7 * hill(0.7, 0.68, 0.2));
}

QImage HeightMapImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      // From deep blue through green to yellow as the height rises.
      image.setPixelColor(x, y, QColor::fromHsvF(0.66 - 0.5 * Height(x, y, size), 0.9, 0.95));
  return image;
}

}  // namespace

QIcon RasteloIcon() {
  QIcon icon;
  for (int size : {16, 32, 64}) icon.addPixmap(QPixmap::fromImage(HeightMapImage(size)));
  return icon;
}

}  // namespace rastelo
