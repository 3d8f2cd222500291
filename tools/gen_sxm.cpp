// Nanonis scan files (".sxm") as the controller writes them: the tagged
// header, then big-endian floats, the topography (Z, metres) and the
// tunnelling current (A), each forward and backward.

#include <bit>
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

// Writes a synthetic Nanonis scan: a text header collected in one string, then four images of
// floats straight after it. The header promises what the loop must deliver, so size, byte order,
// channel order and directions have to be changed in both places together. Pictures come from
// Hills, scaled to metres or amperes, and depend only on the shape's size and seed.
std::string Scientific(double value) {
  char text[64];
  // Six decimals and an exponent: 64 columns of 0.2 nm give "1.280000E-08".
  std::snprintf(text, sizeof text, "%.6E", value);
  return text;
}

}  // namespace

std::string GenerateNanonisScan(const std::string& stem, const SampleShape& shape) {
  constexpr double kPixel = 0.2e-9;       // 0.2 nm per pixel
  constexpr double kCorrugation = 4e-10;  // 0.4 nm of height
  const double xRange = shape.columns * kPixel, yRange = shape.rows * kPixel;
  std::string h;
  auto tag = [&](std::string_view name, const std::string& value) {
    h.append(":").append(name).append(":\n").append(value).append("\n");
  };
  tag("NANONIS_VERSION", "2");
  tag("SCANIT_TYPE", "              FLOAT            MSBFIRST");
  tag("REC_DATE", "03.01.2027");
  tag("REC_TIME", "16:45:12");
  tag("REC_TEMP", "      290.0000000000");
  tag("ACQ_TIME", "       245.8");
  tag("SCAN_PIXELS",
      "       " + std::to_string(shape.columns) + "       " + std::to_string(shape.rows));
  tag("SCAN_FILE", "C:\\Data\\2027-01-03\\Sample_" + std::to_string(shape.seed) + ".sxm");
  tag("SCAN_TIME", "             9.600E-1             9.600E-1");
  tag("SCAN_RANGE", "           " + Scientific(xRange) + "           " + Scientific(yRange));
  tag("SCAN_OFFSET", "             1.250000E-8         -3.500000E-9");
  tag("SCAN_ANGLE", "            0.000E+0");
  tag("SCAN_DIR", "up");
  tag("BIAS", "            -5.000E-1");
  tag("Z-CONTROLLER",
      "\tName\ton\tSetpoint\tP-gain\tI-gain\tT-const\n"
      "\tlog Current\t1\t1.000E-10 A\t3.000E-12 m\t2.000E-7 m/s\t1.500E-5 s");
  tag("COMMENT", "Rastelo sample generator");
  tag("NanonisMain>Session Path", "C:\\Data\\2027-01-03");
  tag("NanonisMain>SW Version", "Generic 5");
  tag("Bias>Bias (V)", "-500E-3");
  tag("Current>Current (A)", "100.3E-12");
  tag("Current>Gain", "LN 10^9");
  // Z comes before Current and both are marked "both", which makes four images: Z forward, Z
  // backward, current forward, current backward. The loop below counts through them in this order.
  tag("DATA_INFO",
      "\tChannel\tName\tUnit\tDirection\tCalibration\tOffset\n"
      "\t14\tZ\tm\tboth\t-1.000E-9\t0.000E+0\n"
      "\t0\tCurrent\tA\tboth\t1.000E-9\t0.000E+0\n");
  h += ":SCANIT_END:\n\n\n\x1A\x04";

  const std::string path = stem + ".sxm";
  OutputFile file(path);
  file.Write(h);
  std::vector<double> heights;
  std::vector<float> row(static_cast<std::size_t>(shape.columns));
  for (int image = 0; image < 4; ++image) {
    const bool current = image >= 2, backward = image % 2 == 1;
    // Hills draws fresh noise with each row, so it is rebuilt for every image. Forward and
    // backward then share a seed and hold the same samples mirrored, while the 7 added for the
    // current gives it a different picture.
    Hills hills(shape.columns, shape.rows, shape.seed + (current ? 7 : 0));
    for (std::int32_t y = 0; y < shape.rows; ++y) {
      hills.Row(y, heights);
      for (std::int32_t x = 0; x < shape.columns; ++x) {
        // Heights stay between 0 and 0.92, so the current runs from 50 pA to about 142 pA.
        const double value = current ? 1e-10 * (0.5 + heights[x]) : kCorrugation * heights[x];
        // The backward scan runs from the right edge.
        const float sample = static_cast<float>(value);
        // With 64 columns, backward sample 0 lands at index 63. Swapping on a little-endian host
        // gives the MSBFIRST order the header declares.
        row[static_cast<std::size_t>(backward ? shape.columns - 1 - x : x)] =
            std::endian::native == std::endian::little ? ByteSwap(sample) : sample;
      }
      file.Write(row.data(), row.size() * sizeof(float));
    }
  }
  file.Commit();
  return path;
}

}  // namespace rastelo::gen
