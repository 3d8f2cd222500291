#pragma once
// Pseudo-random pictures for the sample generators: reproducible from a
// seed, and shaped like a surface so that they look right in a viewer.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace rastelo::gen {

// splitmix64: small, fast and good enough for test pictures.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform() { return (Next() >> 11) * 0x1.0p-53; }  // in [0, 1)

 private:
  std::uint64_t state_;
};

// A few smooth Gaussian hills plus a little noise, heights about 0 to 1,
// produced row by row. Each hill is separable, so a row costs one multiply
// and add per hill and sample.
class Hills {
 public:
  Hills(std::int32_t columns, std::int32_t rows, std::uint32_t seed)
      : columns_(columns), random_(seed * 0x9E3779B97F4A7C15ull + 1) {
    const double scale = std::min(columns, rows);
    const int count = 4 + static_cast<int>(random_.Next() % 4);
    for (int h = 0; h < count; ++h) {
      Hill hill{random_.Uniform() * rows, 0.3 + 0.7 * random_.Uniform(),
                std::pow((0.08 + 0.2 * random_.Uniform()) * scale, 2)};
      const double centreX = random_.Uniform() * columns;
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
    for (double& height : heights)
      height = 0.9 * (1 - std::exp(-1.2 * height)) + 0.02 * random_.Uniform();
  }

 private:
  struct Hill {
    double centreY;
    double height;
    double width;  // variance in pixels squared
  };

  std::int32_t columns_;
  Random random_;
  std::vector<Hill> hills_;
  std::vector<double> columnFactors_;  // hills x columns
};

}  // namespace rastelo::gen
