// Gwyddion files (".gwy") of two channels as Gwyddion saves a processed
// scan: a topography in metres and a phase in degrees, each with its
// title, offsets and metadata, and a presentation setting beside them.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/gwylayout.h"
#include "heightmap/outputfile.h"
#include "tools/generators.h"
#include "tools/gwyobjects.h"
#include "tools/hills.h"

namespace rastelo::gen {

namespace {

Components Unit(std::string_view unit) {
  Components c;
  c.String(gwy::kUnitString, unit);
  return c;
}

}  // namespace

std::string GenerateGwyddion(const std::string& stem, const SampleShape& shape) {
  constexpr double kPixel = 4e-9;
  Components top;
  for (int channel = 0; channel < 2; ++channel) {
    Hills hills(shape.columns, shape.rows, shape.seed + static_cast<std::uint32_t>(channel) * 5);
    std::vector<double> data, row;
    // The top row first.
    for (std::int32_t y = 0; y < shape.rows; ++y) {
      hills.Row(y, row);
      for (double h : row) data.push_back(channel == 0 ? 2e-8 * h : 40 * h - 20);
    }
    Components field;
    field.Int(gwy::kXRes, shape.columns);
    field.Int(gwy::kYRes, shape.rows);
    field.Double(gwy::kXReal, kPixel * shape.columns);
    field.Double(gwy::kYReal, kPixel * shape.rows);
    field.Double(gwy::kXOff, 1e-6);
    field.Double(gwy::kYOff, -2e-7);
    field.Object(gwy::kUnitXY, gwy::kSIUnit, Unit("m"));
    field.Object(gwy::kUnitZ, gwy::kSIUnit, Unit(channel == 0 ? "m" : "deg"));
    field.Doubles(gwy::kData, data);
    // Not "/" + std::to_string(channel): GCC 12 warns falsely of the insert
    // that it inlines (-Wrestrict).
    const std::string prefix = std::string("/").append(std::to_string(channel));
    top.Object(prefix + "/data", gwy::kDataField, field);
    top.String(prefix + "/data/title", channel == 0 ? "Topography" : "Phase");
    top.Int(prefix + "/base/palette-type", 1);
    Components meta;
    meta.String("Date", "2027-01-03 16:45:12");
    meta.String("Tip", "Rastelo sample generator");
    meta.String("Scan rate", "1.0 Hz");
    top.Object(prefix + "/meta", gwy::kContainer, meta);
  }
  top.String("/filename", stem + ".gwy");
  const std::string path = stem + ".gwy";
  OutputFile file(path);
  file.Write(gwy::kMagic);
  file.Write(Components::Serialised(gwy::kContainer, top));
  file.Commit();
  return path;
}

}  // namespace rastelo::gen
