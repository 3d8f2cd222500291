// Bruker Nanoscope files (".spm") as a current controller writes them: the
// text header of lists padded to its stated length, then a height image
// and a phase image of 32-bit samples using most of their range.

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

// Used for the stated header length, the image offsets and the padding, which must agree for the
// samples to be found.
constexpr std::uint32_t kHeaderBytes = 40960;

std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

}  // namespace

std::string GenerateNanoscope(const std::string& stem, const SampleShape& shape) {
  // Widening before the multiplication matters: 32768 x 32768 samples take 4294967296 bytes, one
  // more than 32 bits can hold.
  const std::uint64_t imageBytes = std::uint64_t(shape.columns) * std::uint64_t(shape.rows) * 4;
  const double scanSize = 0.02 * shape.columns;  // micrometres: 20 nm per pixel
  std::string h;
  auto line = [&](const std::string& text) { h.append(text).append("\r\n"); };
  line("\\*File list");
  line("\\Version: 0x09200202");
  line("\\Date: 04:45:12 PM Sun Jan 03 2027");
  line("\\Start context: OL");
  line("\\Data length: " + std::to_string(kHeaderBytes));
  line("\\Text: Rastelo sample generator");
  line("\\*Equipment list");
  line("\\Description: Dimension Icon");
  line("\\Controller: NanoScope V");
  line("\\*Scanner list");
  line("\\Scanner type: Icon");
  line("\\Serial number: 4711");
  line("\\@Sens. Zsens: V 1.234567 um/V");
  // The image lists below refer to this entry by its name in brackets, so the two spellings must
  // match.
  line("\\@Sens. ZsensSens: V 1.234567 um/V");
  line("\\*Ciao scan list");
  line("\\Operating mode: Tapping");
  // The second number is the height of the scan, which keeps pixels square: 512 x 256 samples give
  // "10.24 5.12".
  line("\\Scan Size: " + Number(scanSize) + " " + Number(scanSize * shape.rows / shape.columns) +
       " ~m");
  line("\\Samps/line: " + std::to_string(shape.columns));
  line("\\Lines: " + std::to_string(shape.rows));
  line("\\Scan Rate: 0.9986");
  line("\\@Sens. Phase: V 18.00000 deg/V");
  for (int image = 0; image < 2; ++image) {
    line("\\*Ciao image list");
    // The images follow the header without a gap. At 512 x 512 samples each takes 1048576 bytes,
    // so they start at 40960 and 1089536.
    line("\\Data offset: " + std::to_string(kHeaderBytes + image * imageBytes));
    line("\\Data length: " + std::to_string(imageBytes));
    line("\\Bytes/pixel: 4");
    line("\\Start context: OL");
    line("\\Data type: AFM");
    line("\\Samps/line: " + std::to_string(shape.columns));
    line("\\Number of lines: " + std::to_string(shape.rows));
    line("\\Aspect Ratio: 1:1");
    line("\\Line Direction: Retrace");
    line("\\Scan Size: " + Number(scanSize) + " " + Number(scanSize * shape.rows / shape.columns) +
         " ~m");
    if (image == 0) {
      line("\\@2:Image Data: S [ZSensor] \"Height Sensor\"");
      line("\\@2:Z scale: V [Sens. ZsensSens] (0.0000000370204 V/LSB) 0.159002 V");
    } else {
      line("\\@2:Image Data: S [Phase] \"Phase\"");
      // The step is 4 V divided by 2^32. At 18 deg/V a sample of 1.8e9 stands for about 30.2
      // degrees.
      line("\\@2:Z scale: V [Sens. Phase] (0.000000000931323 V/LSB) 4.000000 V");
    }
    line("\\@2:Z offset: V [Sens. ZsensSens] (0.0000000370204 V/LSB) 0.000000 V");
  }
  line("\\*File list end");
  h += '\x1A';
  // Zero bytes fill the header to its stated length. The text must stay shorter than that, since
  // resize would silently cut off the rest.
  h.resize(kHeaderBytes, '\0');

  const std::string path = stem + ".spm";
  OutputFile file(path);
  file.Write(h);
  std::vector<double> heights;
  std::vector<std::int32_t> row(static_cast<std::size_t>(shape.columns));
  // The images must be written in the order of their lists above, because the offsets there assume
  // it.
  for (int image = 0; image < 2; ++image) {
    // A different seed gives the phase image its own hills.
    Hills hills(shape.columns, shape.rows, shape.seed + static_cast<std::uint32_t>(image) * 11);
    for (std::int32_t y = 0; y < shape.rows; ++y) {
      hills.Row(y, heights);
      // Heights 0 and 1 map to -1.8e9 and 1.8e9. The clamp keeps outliers within the 32-bit range
      // before the cast: 1.1 would give 2.16e9 and is held at 2e9.
      for (std::int32_t x = 0; x < shape.columns; ++x)
        StoreLE(&row[static_cast<std::size_t>(x)],
                static_cast<std::int32_t>(std::clamp(heights[x] * 3.6e9 - 1.8e9, -2e9, 2e9)));
      // Rows go out without padding, so the bytes written per image add up to imageBytes.
      file.Write(row.data(), row.size() * sizeof(std::int32_t));
    }
  }
  file.Commit();
  return path;
}

}  // namespace rastelo::gen
