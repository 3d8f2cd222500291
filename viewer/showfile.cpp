#include "viewer/showfile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "heightmap/filename.h"
#include "heightmap/findeinheit.h"
#include "heightmap/finiterange.h"
#include "heightmap/numbers.h"
#include "heightmap/vectorised.h"

namespace rastelo {

namespace {

// Record and matrix both hold rows of contiguous samples, so each row is
// normalised in one straight pass of vector instructions (AVX2 where the
// processor has it).
template <typename Row, typename T, typename... Parameters>
void NormaliseRows(const THeightMap<T>& record, TSINGLE& matrix, Parameters... parameters) {
  for (std::int32_t y = 1; y <= record.SizeY; ++y)
    RunVectorised<Row>(record.Row(y), matrix.Row(y) + 1, record.SizeX, parameters...);
}

// 16-bit samples, their differences to Min and the range are exact in a
// Single, and dividing exact Singles gives the same correctly rounded
// quotient as dividing wider numbers and rounding to Single, only faster.
struct ShortRow {
  template <typename T>
  RASTELO_ALWAYS_INLINE static void Run(const T* __restrict samples, float* __restrict cells,
                                        std::int32_t count, float min, float range) {
    for (std::int32_t x = 0; x < count; ++x)
      cells[x] = (static_cast<float>(samples[x]) - min) / range;
  }
};

// 32-bit samples: the difference to Min is formed exactly in 64 bits.
struct LongRow {
  RASTELO_ALWAYS_INLINE static void Run(const std::int32_t* __restrict samples,
                                        float* __restrict cells, std::int32_t count,
                                        std::int64_t min, double range) {
    for (std::int32_t x = 0; x < count; ++x)
      cells[x] = static_cast<float>(static_cast<double>(std::int64_t{samples[x]} - min) / range);
  }
};

// A sample that is no finite number has no height: it becomes NaN, a hole
// in the surface.
struct DoubleRow {
  RASTELO_ALWAYS_INLINE static void Run(const double* __restrict samples, float* __restrict cells,
                                        std::int32_t count, double min, double range) {
    for (std::int32_t x = 0; x < count; ++x) {
      // sample - sample is 0 for a finite sample and NaN for any other, so
      // the loop needs no branch and vectorises.
      const double sample = samples[x];
      cells[x] = static_cast<float>((sample - min) / range + (sample - sample));
    }
  }
};

// The range floating-point samples are normalised with: the reader's
// extremes, which pass over NaN, unless an infinite sample made one of them
// infinite; then the extremes of the finite samples.
template <typename T>
FiniteRange HeightRange(const THeightMap<T>& record) {
  if (std::isfinite(record.Min) && std::isfinite(record.Max))
    return {static_cast<double>(record.Min), static_cast<double>(record.Max), true};
  return FindFiniteRange(record);
}

// A range of 0 (one level, or no number at all) divides by 1 instead.
template <typename T>
void NormaliseSamples(const THeightMap<T>& record, TSINGLE& matrix) {
  if constexpr (std::is_floating_point_v<T>) {
    const FiniteRange heights = HeightRange(record);
    const double range = heights.max - heights.min;
    NormaliseRows<DoubleRow>(record, matrix, heights.min, range == 0 ? 1.0 : range);
  } else {
    const std::int64_t range = std::int64_t{record.Max} - record.Min;
    if constexpr (std::numeric_limits<T>::digits <= 16)
      NormaliseRows<ShortRow>(record, matrix, static_cast<float>(record.Min),
                              static_cast<float>(range == 0 ? 1 : range));
    else
      NormaliseRows<LongRow>(record, matrix, std::int64_t{record.Min},
                             static_cast<double>(range == 0 ? 1 : range));
  }
}

template <typename T>
void Scale(const THeightMap<T>& record, ViewerScaling scaling, ViewerImage& image) {
  if (scaling == ViewerScaling::Texts) {
    image.XScale = record.XWert;
    image.YScale = record.YWert;
    image.ZScale = record.ZWert;
    image.Faktor = kDefaultFaktor;
    return;
  }
  // Heights in metres over the x extent in metres: the surface keeps the
  // true aspect ratio of the sample. A flat image, a zero or negative extent
  // has no such ratio and gets the usual factor.
  const double x = StrToFloat(record.XWert), y = StrToFloat(record.YWert);
  const FiniteRange heights = HeightRange(record);
  const double range = heights.max - heights.min;
  image.XScale = FindEinheit(static_cast<float>(x));
  image.YScale = FindEinheit(static_cast<float>(y));
  image.ZScale = FindEinheit(static_cast<float>(range));
  const float faktor = static_cast<float>(x / range);
  image.Faktor = std::isfinite(faktor) && faktor > 0 ? faktor : kDefaultFaktor;
}

}  // namespace

template <typename T>
void NormaliseInto(const THeightMap<T>& record, TSINGLE& matrix) {
  // A record whose samples do not match its sizes is shown empty rather than
  // read beyond its samples.
  if (!record.HoldsItsSizes()) {
    matrix.Allocate(0, 0);
    return;
  }
  matrix.AllocateToFill(record.SizeX, record.SizeY);
  NormaliseSamples(record, matrix);
}

template void NormaliseInto(const TSTPDouble&, TSINGLE&);
template void NormaliseInto(const TSTPWord&, TSINGLE&);
template void NormaliseInto(const TSTPLong&, TSINGLE&);
template void NormaliseInto(const TSCA&, TSINGLE&);

std::optional<ViewerImage> LoadViewerImage(const std::string& fileName, const LoadHooks& hooks) {
  const ReaderEntry* reader = FindReader(SplitName(fileName).Extension);
  if (!reader) return std::nullopt;
  LoadedRecord record;
  if (!reader->load(fileName, hooks, record)) return std::nullopt;
  ViewerImage image;
  std::visit(
      [&](const auto& data) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(data)>, std::monostate>) {
          Scale(data, reader->viewer, image);
          NormaliseInto(data, image.Matrix);
        }
      },
      record);
  image.MXSize = std::max(0, image.Matrix.Columns() - 10);
  image.MYSize = std::max(0, image.Matrix.Rows() - 10);
  return image;
}

}  // namespace rastelo
