#include "viewer/showfile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "heightmap/filename.h"
#include "heightmap/findeinheit.h"
#include "heightmap/numbers.h"

namespace rastelo {

namespace {

// Record and matrix both hold rows of contiguous samples: one straight pass,
// which the compiler turns into vector instructions.
template <typename T, typename Height>
void NormaliseRows(const THeightMap<T>& record, TSINGLE& matrix, Height height) {
  const std::int32_t columns = record.SizeX;
  for (std::int32_t y = 1; y <= record.SizeY; ++y) {
    const T* __restrict samples = record.Row(y);
    float* __restrict cells = matrix.Row(y) + 1;
    for (std::int32_t x = 0; x < columns; ++x) cells[x] = height(samples[x]);
  }
}

// Integer samples: the difference to Min is exact in 64 bits, whatever the
// sign and width of the samples. 16-bit samples, their differences and range
// are exact in a Single, and dividing exact Singles gives the same correctly
// rounded quotient as dividing wider numbers and rounding to Single, only
// much faster.
template <typename T>
void NormaliseIntegers(const THeightMap<T>& record, TSINGLE& matrix) {
  const std::int64_t min = record.Min;
  std::int64_t range = std::int64_t{record.Max} - min;
  if (range == 0) range = 1;
  if constexpr (std::numeric_limits<T>::digits <= 16) {
    const float divisor = static_cast<float>(range), offset = static_cast<float>(min);
    NormaliseRows(record, matrix, [=](T s) { return (static_cast<float>(s) - offset) / divisor; });
  } else {
    const double divisor = static_cast<double>(range);
    NormaliseRows(record, matrix, [=](T s) {
      return static_cast<float>(static_cast<double>(std::int64_t{s} - min) / divisor);
    });
  }
}

void NormaliseDoubles(const THeightMap<double>& record, TSINGLE& matrix) {
  const double min = record.Min;
  double range = record.Max - min;
  if (range == 0) range = 1;
  NormaliseRows(record, matrix, [=](double s) { return static_cast<float>((s - min) / range); });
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
  const double range = static_cast<double>(record.Max) - static_cast<double>(record.Min);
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
  if constexpr (std::is_floating_point_v<T>)
    NormaliseDoubles(record, matrix);
  else
    NormaliseIntegers(record, matrix);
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
