// SCAN sample images: a ".sca" parameter file and a ".dat" file of
// little-endian unsigned 16-bit samples of hills with noise.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/outputfile.h"
#include "tools/generators.h"

namespace rastelo::gen {

namespace {
// Each generator keeps its helpers in a namespace of its own, so that a
// benchmark can compile several generators into one program.
namespace scan {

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

// Version 2.0 layout: three numbers on lines 5 to 7 (size, range in
// nanometres, origin).
void WriteParameters(const std::string& name, const GenSpec& spec) {
  const std::int32_t nanometresPerPixel = 20;
  std::string text = "SCAN parameters\t2.0\r\n";
  text += "Rastelo sample generator\r\n";
  text += "seed " + std::to_string(spec.seed) + "\r\n";
  text += "Comment: smooth hills with noise\r\n";
  text += std::to_string(spec.columns) + " " + std::to_string(spec.rows) + " 65536\r\n";
  text += std::to_string(spec.columns * nanometresPerPixel) + " " +
          std::to_string(spec.rows * nanometresPerPixel) + " 200\r\n";
  text += "0 0 0\r\n";
  OutputFile file(name);
  file.Write(text);
  file.Commit();
}

void WriteData(const std::string& name, const GenSpec& spec) {
  Hills hills(spec.columns, spec.rows, spec.seed);
  std::vector<double> heights;
  std::vector<unsigned char> bytes(std::size_t(spec.columns) * 2);
  OutputFile file(name);
  const unsigned char header[6] = {};  // three words the reader skips
  file.Write(header, sizeof header);
  for (std::int32_t y = 0; y < spec.rows; ++y) {
    hills.Row(y, heights);
    for (std::int32_t x = 0; x < spec.columns; ++x)
      StoreLE(&bytes[x * 2], static_cast<std::uint16_t>(std::lround(4000 + heights[x] * 56000)));
    file.Write(bytes.data(), bytes.size());
  }
  file.Commit();
}

}  // namespace scan
}  // namespace

// One parameter file serves the data files of a measurement that differ in
// their last letter: for ".../scan01b" it is ".../scan01.sca", beside
// ".../scan01b.dat".
std::string GenerateScan(const std::string& stem, const GenSpec& spec) {
  const std::string parameterStem = stem.substr(0, stem.empty() ? 0 : stem.size() - 1);
  scan::WriteParameters(parameterStem + ".sca", spec);
  scan::WriteData(stem + ".dat", spec);
  return stem + ".dat";
}

}  // namespace rastelo::gen
