#pragma once
// Writer of Gwyddion's native GWY files (layout: gwylayout.h): one channel
// with its extents, units, title and metadata, the samples as doubles.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "heightmap/record.h"

namespace rastelo {

// What the channel says beside its samples. Texts are 8-bit Latin-1, as the
// records' texts; the file holds them as UTF-8, as Gwyddion reads them.
struct GwyChannel {
  double xReal = 0, yReal = 0;  // width and height in xyUnit, positive
  std::string_view xyUnit;      // "m", or "" for pixels
  std::string_view zUnit;       // "m", or "" for counts and raw values
  std::string_view title;
  std::vector<std::pair<std::string, std::string>> meta;  // shown as Gwyddion's metadata
};

// Writes the samples times `scale` as channel 0 of `FileName`, Gwyddion's
// top row first: the rows as a text table lists them (row SizeY first), each
// from column 1 on, so that the image looks as Gwyddion shows our STP file
// of it. The file replaces `FileName` only when complete; errors name it.
template <typename T>
void SaveGWY(const std::string& FileName, const GwyChannel& channel, const THeightMapView<T>& Data,
             double scale = 1);

// One channel of a file of several: its facts and its samples (times
// `scale`). Samples that are not finite are written as 0 and marked in the
// channel's mask (Gwyddion's "/N/mask"), as a GWY file holds no NaN.
struct GwyImage {
  GwyChannel channel;
  THeightMapView<double> data;
  double scale = 1;
};

// A graph of curves (Gwyddion's graph window): x and y values of one length
// each, in the graph's units (base SI units without prefix: "s", or "" for
// counts). Values must be finite (a GWY file holds no NaN or infinity).
struct GwyCurve {
  std::string_view description;
  std::span<const double> x, y;
};
struct GwyGraph {
  std::string_view title;
  std::string_view xUnit, yUnit;
  std::string_view xLabel, yLabel;  // the axes' names
  std::vector<GwyCurve> curves;
};

// Writes `images` as channels 0, 1, ... of `FileName`, each as SaveGWY
// writes its one channel, and `graphs` as graphs 1, 2, ... Small images
// (lifetimes): the file is made in memory first. A curve whose x and y
// differ in length or hold a value that is not finite is refused with an
// error naming the file, and nothing is written.
void SaveGWYChannels(const std::string& FileName, const std::vector<GwyImage>& images,
                     const std::vector<GwyGraph>& graphs = {});

// Latin-1 text as UTF-8.
std::string Latin1ToUtf8(std::string_view text);

}  // namespace rastelo
