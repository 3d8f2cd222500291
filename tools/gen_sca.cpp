// SCAN sample images: a ".sca" parameter file and a ".dat" file of
// little-endian unsigned 16-bit samples of hills with noise.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/outputfile.h"
#include "readers/loadsca.h"
#include "tools/generators.h"
#include "tools/hills.h"

namespace rastelo::gen {

namespace {

// Version 2.0 layout: three numbers on lines 5 to 7 (size, range in
// nanometres, origin).
void WriteParameters(const std::string& name, const SampleShape& shape) {
  const std::int32_t nanometresPerPixel = 20;
  std::string text = "SCAN parameters\t2.0\r\n";
  text += "Rastelo sample generator\r\n";
  text += "seed " + std::to_string(shape.seed) + "\r\n";
  text += "Comment: smooth hills with noise\r\n";
  text += std::to_string(shape.columns) + " " + std::to_string(shape.rows) + " 65536\r\n";
  text += std::to_string(shape.columns * nanometresPerPixel) + " " +
          std::to_string(shape.rows * nanometresPerPixel) + " 200\r\n";
  text += "0 0 0\r\n";
  OutputFile file(name);
  file.Write(text);
  file.Commit();
}

void WriteData(const std::string& name, const SampleShape& shape) {
  Hills hills(shape.columns, shape.rows, shape.seed);
  std::vector<double> heights;
  std::vector<unsigned char> bytes(std::size_t(shape.columns) * 2);
  OutputFile file(name);
  const unsigned char header[6] = {};  // three words the reader skips
  file.Write(header, sizeof header);
  for (std::int32_t y = 0; y < shape.rows; ++y) {
    hills.Row(y, heights);
    for (std::int32_t x = 0; x < shape.columns; ++x)
      StoreLE(&bytes[x * 2], static_cast<std::uint16_t>(std::lround(4000 + heights[x] * 56000)));
    file.Write(bytes.data(), bytes.size());
  }
  file.Commit();
}

}  // namespace

std::string GenerateScan(const std::string& stem, const SampleShape& shape) {
  WriteParameters(ScanParameterFile(stem), shape);
  const std::string data = stem + std::string(kScanDataExtension);
  WriteData(data, shape);
  return data;
}

}  // namespace rastelo::gen
