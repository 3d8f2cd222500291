// WSxM topography images (".top") as WSxM writes them: a long text header
// of bracketed sections (about 3 kB, as a real acquisition's), then signed
// 16-bit samples spanning most of their range, the Z amplitude being the
// heights' range in nanometres.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/outputfile.h"
#include "tools/generators.h"
#include "tools/hills.h"

namespace rastelo::gen {

namespace {

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The header with "Image header size" standing for `size`.
std::string Header(const SampleShape& shape, double zAmplitude, int size) {
  std::string text = "WSxM file copyright Nanotec Electronica\r\nSxM Image file\r\n";
  char sizeLine[64];
  std::snprintf(sizeLine, sizeof sizeLine, "Image header size: %d\r\n", size);
  text += sizeLine;
  auto section = [&](std::string_view name) { text += "\r\n[" + std::string(name) + "]\r\n\r\n"; };
  auto key = [&](std::string_view name, const std::string& value) {
    text += "    " + std::string(name) + ": " + value + "\r\n";
  };
  const double nanometresPerPixel = 1.5;
  section("Control");
  key("Set Point", "0.12 nA");
  key("Topography Bias", "-0.50 V");
  key("Signal Gain", "1");
  key("X Amplitude", Fixed(shape.columns * nanometresPerPixel, 2) + " nm");
  key("Y Amplitude", Fixed(shape.rows * nanometresPerPixel, 2) + " nm");
  key("X Frequency", "2.00 Hz");
  key("X Offset", "0.00 nm");
  key("Y Offset", "0.00 nm");
  key("Z Gain", "1");
  key("Rotation", "0.00");
  key("Scan direction", "Forward");
  key("Scan up or down", "Up");
  section("General Info");
  key("Acquisition channel", "Topography");
  key("Acquisition primary channel", "Topography");
  key("Head type", "STM");
  key("Image Data Type", "short");
  key("Number of columns", std::to_string(shape.columns));
  key("Number of rows", std::to_string(shape.rows));
  key("Z Amplitude", Fixed(zAmplitude, 4) + " nm");
  key("Seed", std::to_string(shape.seed));
  section("Head Settings");
  key("Preamp Gain", "1000 mV/nA");
  key("X Calibration", "12.5 nm/V");
  key("Y Calibration", "12.5 nm/V");
  key("Z Calibration", "3.2 nm/V");
  section("Miscellaneous");
  key("Comments", "Rastelo sample generator");
  key("Maximum", "32000");
  key("Minimum", "-32000");
  key("Version", "5.0 Develop 10.2");
  // The settings sections of a real acquisition.
  for (const char* name : {"Feedback Settings", "Scanner Settings", "Spectroscopy Settings"}) {
    section(name);
    for (int i = 1; i <= 40; ++i) key("Parameter " + std::to_string(i), Fixed(i * 0.25, 3));
  }
  text += "\r\n[Header end]\r\n";
  return text;
}

}  // namespace

std::string GenerateWsxmTopography(const std::string& stem, const SampleShape& shape) {
  const double zAmplitude = 2.5 + 0.1 * (shape.seed % 10);  // nm
  // The size line's digits change the size; two rounds settle it.
  std::string header = Header(shape, zAmplitude, 0);
  header = Header(shape, zAmplitude, static_cast<int>(header.size()));
  header = Header(shape, zAmplitude, static_cast<int>(header.size()));
  const std::string path = stem + ".top";
  OutputFile file(path);
  file.Write(header);
  Hills hills(shape.columns, shape.rows, shape.seed);
  std::vector<double> heights;
  std::vector<std::int16_t> row(static_cast<std::size_t>(shape.columns));
  for (std::int32_t y = 0; y < shape.rows; ++y) {
    hills.Row(y, heights);
    // Each row from its last column to its first.
    for (std::int32_t x = 0; x < shape.columns; ++x)
      StoreLE(&row[static_cast<std::size_t>(shape.columns - 1 - x)],
              static_cast<std::int16_t>(std::clamp(heights[x] * 64000 - 32000, -32000.0, 32000.0)));
    file.Write(row.data(), row.size() * sizeof(std::int16_t));
  }
  file.Commit();
  return path;
}

}  // namespace rastelo::gen
