// SCALA sample images: a ".par" parameter file and a headerless big-endian
// image file of hills with noise.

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
namespace scala {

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

// The parameter file, with lines around the keys as an instrument writes
// them. Field sizes carry their unit in brackets after the ";".
void WriteParameters(const std::string& name, const GenSpec& spec) {
  const double nanometresPerPixel = 2.5;
  auto line = [](std::string key, const std::string& value) {
    key.resize(std::max<std::size_t>(key.size(), 24), ' ');
    return key + ": " + value + "\r\n";
  };
  std::string text =
      ";\r\n; Parameter file of a SCALA measurement (Rastelo sample generator)\r\n;\r\n";
  text += line("Version", "1.2");
  text += line("Image Size in X", std::to_string(spec.columns));
  text += line("Image Size in Y", std::to_string(spec.rows));
  text += line("Field X Size in nm", std::to_string(spec.columns * nanometresPerPixel) + " ;[nm]");
  text += line("Field Y Size in nm", std::to_string(spec.rows * nanometresPerPixel) + " ;[nm]");
  text += line("Scan Angle", "0.0 ;[Degree]");
  text += line("Seed", std::to_string(spec.seed));
  OutputFile file(name);
  file.Write(text);
  file.Commit();
}

// Writes the image row by row, each sample made by `encode` from a height.
template <std::size_t kBytes, typename Encode>
void WriteImage(const std::string& name, const GenSpec& spec, Encode encode) {
  Hills hills(spec.columns, spec.rows, spec.seed);
  std::vector<double> heights;
  std::vector<unsigned char> bytes(std::size_t(spec.columns) * kBytes);
  OutputFile file(name);
  for (std::int32_t y = 0; y < spec.rows; ++y) {
    hills.Row(y, heights);
    for (std::int32_t x = 0; x < spec.columns; ++x) encode(heights[x], &bytes[x * kBytes]);
    file.Write(bytes.data(), bytes.size());
  }
  file.Commit();
}

template <typename T>
void StoreBE(unsigned char* target, T value) {
  StoreLE(target, ByteSwap(value));
}

}  // namespace scala
}  // namespace

std::string GenerateScalaCount(const std::string& stem, const GenSpec& spec) {
  scala::WriteParameters(stem + ".par", spec);
  // Counts up to about 50000: high word = count / 256, low word = count % 256.
  scala::WriteImage<4>(stem + ".tlf0", spec, [](double height, unsigned char* target) {
    const auto count = static_cast<std::uint32_t>(std::lround(std::max(0.0, height) * 50000));
    scala::StoreBE(target, static_cast<std::uint16_t>(count / 256));
    scala::StoreBE(target + 2, static_cast<std::uint16_t>(count % 256));
  });
  return stem + ".tlf0";
}

std::string GenerateScalaTopography(const std::string& stem, const GenSpec& spec) {
  scala::WriteParameters(stem + ".par", spec);
  // Signed raw units of about 3.7 pm, centred on zero.
  scala::WriteImage<2>(stem + ".tf0", spec, [](double height, unsigned char* target) {
    scala::StoreBE(target, static_cast<std::int16_t>(std::lround((height - 0.5) * 30000)));
  });
  return stem + ".tf0";
}

}  // namespace rastelo::gen
