// SCALA sample images: a ".par" parameter file and a headerless big-endian
// image file of hills with noise.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/outputfile.h"
#include "readers/loadscala.h"
#include "tools/generators.h"
#include "tools/hills.h"

namespace rastelo::gen {

namespace {

// The parameter file, with lines around the keys as an instrument writes
// them. Field sizes carry their unit in brackets after the ";".
void WriteParameters(const std::string& name, const SampleShape& shape) {
  const double nanometresPerPixel = 2.5;
  auto line = [](std::string key, const std::string& value) {
    key.resize(std::max<std::size_t>(key.size(), 24), ' ');
    return key + ": " + value + "\r\n";
  };
  std::string text =
      ";\r\n; Parameter file of a SCALA measurement (Rastelo sample generator)\r\n;\r\n";
  text += line("Version", "1.2");
  text += line("Image Size in X", std::to_string(shape.columns));
  text += line("Image Size in Y", std::to_string(shape.rows));
  text += line("Field X Size in nm", std::to_string(shape.columns * nanometresPerPixel) + " ;[nm]");
  text += line("Field Y Size in nm", std::to_string(shape.rows * nanometresPerPixel) + " ;[nm]");
  text += line("Scan Angle", "0.0 ;[Degree]");
  text += line("Seed", std::to_string(shape.seed));
  OutputFile file(name);
  file.Write(text);
  file.Commit();
}

// Writes the image row by row, each sample made by `encode` from a height.
template <std::size_t kBytes, typename Encode>
void WriteImage(const std::string& name, const SampleShape& shape, Encode encode) {
  Hills hills(shape.columns, shape.rows, shape.seed);
  std::vector<double> heights;
  std::vector<unsigned char> bytes(std::size_t(shape.columns) * kBytes);
  OutputFile file(name);
  for (std::int32_t y = 0; y < shape.rows; ++y) {
    hills.Row(y, heights);
    for (std::int32_t x = 0; x < shape.columns; ++x) encode(heights[x], &bytes[x * kBytes]);
    file.Write(bytes.data(), bytes.size());
  }
  file.Commit();
}

template <typename T>
void StoreBE(unsigned char* target, T value) {
  StoreLE(target, ByteSwap(value));
}

}  // namespace

std::string GenerateScalaCount(const std::string& stem, const SampleShape& shape) {
  WriteParameters(stem + std::string(kScalaParameterExtension), shape);
  // Counts up to about 50000: high word = count / 256, low word = count % 256.
  WriteImage<4>(stem + ".tlf0", shape, [](double height, unsigned char* target) {
    const auto count = static_cast<std::uint32_t>(std::lround(std::max(0.0, height) * 50000));
    StoreBE(target, static_cast<std::uint16_t>(count / 256));
    StoreBE(target + 2, static_cast<std::uint16_t>(count % 256));
  });
  return stem + ".tlf0";
}

std::string GenerateScalaTopography(const std::string& stem, const SampleShape& shape) {
  WriteParameters(stem + std::string(kScalaParameterExtension), shape);
  // Signed raw units of about 3.7 pm, centred on zero.
  WriteImage<2>(stem + ".tf0", shape, [](double height, unsigned char* target) {
    StoreBE(target, static_cast<std::int16_t>(std::lround((height - 0.5) * 30000)));
  });
  return stem + ".tf0";
}

}  // namespace rastelo::gen
