#pragma once
// What the samples of a record mean physically, for every kind of the
// reader table, in one place: the extents in metres, the unit of the values
// and the factor that makes them so. Python's Image.heights(), the GWY
// output and the xarray engine take it from here.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "processing/level.h"
#include "readers/loadhooks.h"
#include "readers/reader.h"
#include "readers/readertable.h"

namespace rastelo {

struct PhysicalScale {
  // Width and height in metres; nullopt where the texts state no length.
  std::optional<double> xExtent, yExtent;
  // The unit of sample * scale + offset: "m" for heights (AFM, SCALA
  // topography, SCAN with a Z range, STP files whose Z amplitude is a
  // length), "counts" for SCALA count and PT3 images, "" for raw values
  // whose scale no header states (SCAN before version 2.0, STP files of
  // raw values).
  std::string_view unit;
  double scale = 1;
  // No format states a zero of its heights: every offset is 0.
  double offset = 0;
};

// The scale of a record as the reader of `entry` filled it.
PhysicalScale ScaleOf(const ReaderEntry& entry, const LoadedRecord& record);

// Reads `input` with its reader and writes it as the Gwyddion file `output`
// (heightmap/savegwy.h): extents in metres (pixels where unknown), the
// values in the unit above, the file's name as title, and every header value
// the reader used as metadata. Throws the reader's errors and the writer's.
// With steps (rastelo-convert --level-outputs) the heights are written
// levelled, as the levelled STP outputs are, and the metadata entry
// "Levelling" names the steps; images of counts (LevelsKind) only with
// `levelCounts`.
void SaveFileAsGwy(const std::string& input, const std::string& output, LoadHooks hooks = {},
                   const Levelling& level = {}, bool levelCounts = false);

// The formats whose texts are metres (ViewerScaling::Metres) hold heights
// as doubles in metres, or as 16-bit steps of the record's ZStep (WSxM
// short topography): the metres of one unit of the samples.
template <typename T>
double MetresPerSample(const THeightMap<T>& record) {
  return std::is_integral_v<T> && record.ZStep > 0 ? record.ZStep : 1.0;
}

// An extent text of those formats in metres: a bare number ("1E-8"), or a
// length with its unit ("1E-8 m", as records of steps state it for the
// 16-bit writer). Throws as StrToFloat for any other text.
double ExtentInMetres(std::string_view text);

// Levelled (processing/level.h) heights of a record of those formats in
// metres, its texts bare numbers of metres, as their double records are.
template <typename T>
TSTPDouble LevelledInMetres(THeightMap<T>&& record, const Levelling& steps) {
  const double step = MetresPerSample(record);
  TSTPDouble out = Levelled(std::move(record), steps);
  if (step != 1) {
    for (double& value : out.Data) value *= step;
    out.Min *= step;
    out.Max *= step;
    out.XWert = NumberText(ExtentInMetres(out.XWert));
    out.YWert = NumberText(ExtentInMetres(out.YWert));
    out.ZWert = NumberText(out.Max - out.Min);
  }
  return out;
}

// Whether a levelling applies to the images of a reader's kind: heights
// always, counts (kind Long: SCALA counts, PT3) only when asked.
inline bool LevelsKind(DataKind kind, bool levelCounts) {
  return kind != DataKind::Long || levelCounts;
}

}  // namespace rastelo
