// Makes a WSxM STP file of our own: a double image of a smooth hill with a
// little noise, its heights in metres, written by the STP writer itself.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>
#include <string>

#include "heightmap/record.h"
#include "heightmap/savestp.h"
#include "tools/generators.h"

namespace rastelo::gen {

namespace {

// A length in the number convention, e.g. "1E-5".
std::string MetreText(double value) {
  char text[32];
  std::string result(text, std::to_chars(text, text + sizeof text, value).ptr);
  for (char& c : result)
    if (c == 'e') c = 'E';
  return result;
}

}  // namespace

std::string GenerateStp(const std::string& stem, const SampleShape& shape) {
  constexpr double kPixel = 1e-5 / 256;   // 10 micrometres across 256 columns
  constexpr double kHillHeight = 1.5e-7;  // 150 nm
  constexpr double kNoise = 2e-9;
  TSTPDouble image;
  image.Resize(shape.columns, shape.rows);
  image.XWert = MetreText(kPixel * shape.columns);
  image.YWert = MetreText(kPixel * shape.rows);
  image.ZWert = "1 m";
  std::mt19937 random(shape.seed);
  std::uniform_real_distribution<double> noise(0.0, kNoise);
  const double cx = (shape.columns + 1) / 2.0, cy = (shape.rows + 1) / 2.0;
  const double spread = std::max(1.0, std::min(shape.columns, shape.rows) / 4.0);
  for (std::int32_t row = 1; row <= shape.rows; ++row) {
    for (std::int32_t column = 1; column <= shape.columns; ++column) {
      const double dx = (column - cx) / spread, dy = (row - cy) / spread;
      image(row, column) = kHillHeight * std::exp(-(dx * dx + dy * dy) / 2) + noise(random);
    }
  }
  if (!image.Data.empty()) {
    auto [lo, hi] = std::minmax_element(image.Data.begin(), image.Data.end());
    image.Min = *lo;
    image.Max = *hi;
  }
  const std::string path = stem + ".stp";
  SaveSTP_Double(path, image);
  return path;
}

}  // namespace rastelo::gen
