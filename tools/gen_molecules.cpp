// The "molecules" sample: a realistic height image (tools/realistic.h)
// written as an AFM ".plt" text file.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "heightmap/outputfile.h"
#include "tools/generators.h"
#include "tools/hills.h"
#include "tools/realistic.h"

namespace rastelo::gen {

namespace {

// A normally distributed number (Box-Muller).
double Normal(Random& random) {
  // The subtraction turns a draw of 0 into 1, whose logarithm is 0; passing the 0 on would make
  // the result infinite.
  const double u = 1.0 - random.Uniform(), v = random.Uniform();
  return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
}

// Eight decimals put the rounding step of a height near 2e-8 m at 1e-16 m, far below the 1e-10 m
// noise. For example, 5e-7 becomes "5.00000000E-07".
std::string Number(double value) {
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 8).ptr;
  // to_chars writes no terminating zero, so the string is built from the two pointers.
  std::string number(text, end);
  std::replace(number.begin(), number.end(), 'e', 'E');
  return number;
}

}  // namespace

RealisticHeights MakeRealisticHeights(const SampleShape& shape) {
  RealisticHeights out;
  const std::int32_t w = shape.columns, h = shape.rows;
  out.pixel = 500e-9 / 512;
  out.noise = 0.1e-9;
  // One generator serves molecules, line offsets and pixel noise in that order, so an extra draw
  // in an earlier stage changes everything after it.
  Random random(shape.seed * 0x2545F4914F6CDD1Dull + 7);
  const double n = std::max(w, h);

  // A dozen molecules of 2 nm +- 15 %, tops 3 to 7 samples across (for 512
  // samples; in proportion for other sizes, at least 2), kept apart.
  const double scale = n / 512;
  const int count = 12;
  // The cap of 400 attempts ends the search on small images, where fewer than 12 molecules may
  // fit.
  for (int attempt = 0; attempt < 400 && static_cast<int>(out.molecules.size()) < count;
       ++attempt) {
    Molecule m{};
    m.radius = std::max(2.0, (3 + 4 * random.Uniform()) * scale);
    // The margin of radius + 4 keeps the 2-sample flank inside the image: with w = 512 and radius
    // 5 the centre lies between 9 and 503. On very narrow images the span falls back to 1.
    m.x = m.radius + 4 + random.Uniform() * std::max(1.0, w - 2 * (m.radius + 4));
    m.y = m.radius + 4 + random.Uniform() * std::max(1.0, h - 2 * (m.radius + 4));
    m.height = 2e-9 * (0.85 + 0.3 * random.Uniform());
    bool apart = true;
    // The gap of 12 exceeds the two 5-sample mask borders together, so neighbouring feature masks
    // never touch and at most one molecule raises a sample.
    for (const Molecule& other : out.molecules)
      apart = apart && std::hypot(m.x - other.x, m.y - other.y) > m.radius + other.radius + 12;
    if (apart) out.molecules.push_back(m);
  }

  // The substrate: a tilt of 0.06 and 0.08 nm per sample, a bow of 3 nm
  // from the middle to the corners, line offsets.
  const double tiltX = 0.06e-9 * 512 / n, tiltY = -0.08e-9 * 512 / n, bow = 3e-9;
  std::vector<double> offsets(static_cast<std::size_t>(h));
  double drift = 0;
  for (std::int32_t y = 0; y < h; ++y) {
    // The drift adds up from row to row, while the jitter and the occasional 1.5 nm jump below
    // affect a single row.
    drift += 0.02e-9 * Normal(random);
    offsets[y] = drift + 0.5e-9 * Normal(random) + (random.Uniform() < 0.02 ? 1.5e-9 : 0.0);
  }

  out.image.Resize(w, h);
  out.background.resize(out.image.Data.size());
  out.feature.assign(out.image.Data.size(), 0);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      // Both coordinates run from -1 to 1 across the image; a side of one sample gets 0 instead of
      // a division by zero.
      const double u = w > 1 ? 2.0 * x / (w - 1) - 1 : 0, v = h > 1 ? 2.0 * y / (h - 1) - 1 : 0;
      const double background =
          20e-9 + tiltX * x + tiltY * y + bow * 0.5 * (u * u + v * v) + 0.3e-9 * u * v + offsets[y];
      double molecules = 0;
      std::uint8_t feature = 0;
      for (const Molecule& m : out.molecules) {
        const double r = std::hypot(x - m.x, y - m.y);
        // Full height up to the radius, then a cosine flank: half the height at radius + 1,
        // nothing from radius + 2.
        if (r <= m.radius)
          molecules += m.height;
        else if (r < m.radius + 2)
          molecules += m.height * 0.5 * (1 + std::cos(M_PI * (r - m.radius) / 2));
        // The mask reaches 3 samples past the foot of the flank.
        feature |= r < m.radius + 5;
      }
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      // Stored without noise or molecules, as the exact reference for the image.
      out.background[i] = background;
      out.feature[i] = feature;
      out.image.Data[i] = background + molecules + out.noise * Normal(random);
    }
  out.image.XWert = Number(w * out.pixel);
  out.image.YWert = Number(h * out.pixel);
  // Dereferencing the results needs at least one sample.
  const auto [low, high] = std::minmax_element(out.image.Data.begin(), out.image.Data.end());
  out.image.Min = *low;
  out.image.Max = *high;
  out.image.ZWert = Number(*high - *low);
  return out;
}

std::string GenerateMolecules(const std::string& stem, const SampleShape& shape) {
  const RealisticHeights heights = MakeRealisticHeights(shape);
  const std::string name = stem + ".plt";
  OutputFile file(name);
  file.Write("AFM height image\r\nRastelo sample generator: molecules on a substrate, seed " +
             std::to_string(shape.seed) + "\r\nColumns: " + std::to_string(shape.columns) +
             "\r\nRows: " + std::to_string(shape.rows) + "\r\nX Range: " + heights.image.XWert +
             " m\r\nY Range: " + heights.image.YWert + " m\r\nZ Range: " + heights.image.ZWert +
             " m\r\n");
  std::string text;
  // Rows are requested from 1 here, although the samples were filled with y from 0.
  for (std::int32_t y = 1; y <= shape.rows; ++y) {
    text.clear();
    const double* row = heights.image.Row(y);
    for (std::int32_t x = 0; x < shape.columns; ++x) text += Number(row[x]) + "\r\n";
    text += "\r\n";
    file.Write(text);
  }
  file.Commit();
  return name;
}

}  // namespace rastelo::gen
