// AFM sample images: a ".plt" text file with a seven-line header and one
// height in metres per line, hills with noise.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "heightmap/outputfile.h"
#include "tools/generators.h"

namespace rastelo::gen {

namespace {
// Each generator keeps its helpers in a namespace of its own, so that a
// benchmark can compile several generators into one program.
namespace afm {

// A few smooth Gaussian hills plus a little noise, heights about 0 to 1,
// produced row by row. Each hill is separable, so a row costs one multiply
// and add per hill and sample.
class Hills {
 public:
  Hills(std::int32_t columns, std::int32_t rows, std::uint32_t seed)
      : columns_(columns), state_(seed * 0x9E3779B97F4A7C15ull + 1) {
    const double scale = std::min(columns, rows);
    const int count = 4 + static_cast<int>(Next() % 4);
    for (int h = 0; h < count; ++h) {
      Hill hill{Uniform() * rows, 0.3 + 0.7 * Uniform(),
                std::pow((0.08 + 0.2 * Uniform()) * scale, 2)};
      const double centreX = Uniform() * columns;
      for (std::int32_t x = 0; x < columns; ++x)
        columnFactors_.push_back(std::exp(-(x - centreX) * (x - centreX) / (2 * hill.width)));
      hills_.push_back(hill);
    }
  }

  // The heights of row y (counting from 0).
  void Row(std::int32_t y, std::vector<double>& heights) {
    heights.assign(columns_, 0.0);
    for (std::size_t h = 0; h < hills_.size(); ++h) {
      const Hill& hill = hills_[h];
      const double factor =
          hill.height * std::exp(-(y - hill.centreY) * (y - hill.centreY) / (2 * hill.width));
      const double* column = &columnFactors_[h * columns_];
      for (std::int32_t x = 0; x < columns_; ++x) heights[x] += factor * column[x];
    }
    // Overlapping hills merge smoothly instead of piling up without bound.
    for (double& height : heights) height = 0.9 * (1 - std::exp(-1.2 * height)) + 0.02 * Uniform();
  }

 private:
  struct Hill {
    double centreY;
    double height;
    double width;  // variance in pixels squared
  };
  std::uint64_t Next() {  // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform() { return (Next() >> 11) * 0x1.0p-53; }

  std::int32_t columns_;
  std::uint64_t state_;
  std::vector<Hill> hills_;
  std::vector<double> columnFactors_;  // hills x columns
};

constexpr double kMetresPerPixel = 5e-9;
constexpr double kHillHeight = 25e-9;  // metres

std::string Number(double value) {
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 6).ptr;
  std::string number(text, end);
  std::replace(number.begin(), number.end(), 'e', 'E');
  return number;
}

std::string Header(const GenSpec& spec) {
  std::string text =
      "AFM height image\r\nRastelo sample generator, seed " + std::to_string(spec.seed) + "\r\n";
  text += "Columns: " + std::to_string(spec.columns) + "\r\n";
  text += "Rows: " + std::to_string(spec.rows) + "\r\n";
  text += "X Range: " + Number(spec.columns * kMetresPerPixel) + " m\r\n";
  text += "Y Range: " + Number(spec.rows * kMetresPerPixel) + " m\r\n";
  text += "Z Range: " + Number(kHillHeight) + " m\r\n";
  return text;
}

}  // namespace afm
}  // namespace

std::string GenerateAfm(const std::string& stem, const GenSpec& spec) {
  const std::string name = stem + ".plt";
  afm::Hills hills(spec.columns, spec.rows, spec.seed);
  std::vector<double> heights;
  std::string text;
  OutputFile file(name);
  file.Write(afm::Header(spec));
  for (std::int32_t y = 0; y < spec.rows; ++y) {
    hills.Row(y, heights);
    text.clear();
    // Heights around zero: the hills rise from a slightly lower plane.
    for (double height : heights) text += afm::Number((height - 0.1) * afm::kHillHeight) + "\r\n";
    text += "\r\n";  // the empty line that closes each row
    file.Write(text);
  }
  file.Commit();
  return name;
}

}  // namespace rastelo::gen
