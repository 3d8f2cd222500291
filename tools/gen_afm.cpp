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
#include "tools/hills.h"

namespace rastelo::gen {

namespace {

constexpr double kMetresPerPixel = 5e-9;
constexpr double kHillHeight = 25e-9;  // metres

std::string Number(double value) {
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 6).ptr;
  std::string number(text, end);
  std::replace(number.begin(), number.end(), 'e', 'E');
  return number;
}

std::string Header(const SampleShape& shape) {
  std::string text =
      "AFM height image\r\nRastelo sample generator, seed " + std::to_string(shape.seed) + "\r\n";
  text += "Columns: " + std::to_string(shape.columns) + "\r\n";
  text += "Rows: " + std::to_string(shape.rows) + "\r\n";
  text += "X Range: " + Number(shape.columns * kMetresPerPixel) + " m\r\n";
  text += "Y Range: " + Number(shape.rows * kMetresPerPixel) + " m\r\n";
  text += "Z Range: " + Number(kHillHeight) + " m\r\n";
  return text;
}

}  // namespace

std::string GenerateAfm(const std::string& stem, const SampleShape& shape) {
  const std::string name = stem + ".plt";
  Hills hills(shape.columns, shape.rows, shape.seed);
  std::vector<double> heights;
  std::string text;
  OutputFile file(name);
  file.Write(Header(shape));
  for (std::int32_t y = 0; y < shape.rows; ++y) {
    hills.Row(y, heights);
    text.clear();
    // Heights around zero: the hills rise from a slightly lower plane.
    for (double height : heights) text += Number((height - 0.1) * kHillHeight) + "\r\n";
    text += "\r\n";  // the empty line that closes each row
    file.Write(text);
  }
  file.Commit();
  return name;
}

}  // namespace rastelo::gen
