#include "viewer/showfile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "heightmap/filename.h"
#include "heightmap/findeinheit.h"
#include "heightmap/finiterange.h"
#include "heightmap/lengthtext.h"
#include "heightmap/numbers.h"
#include "heightmap/vectorised.h"
#include "processing/colourrange.h"
#include "readers/physicalscale.h"

namespace rastelo {

namespace {

// Record and matrix both hold rows of contiguous samples, so each row is
// normalised in one straight pass of vector instructions (AVX2 where the
// processor has it).
template <typename Row, typename T, typename... Parameters>
void NormaliseRows(const THeightMap<T>& record, TSINGLE& matrix, Parameters... parameters) {
  for (std::int32_t y = 1; y <= record.SizeY; ++y)
    RunVectorised<Row>(record.Row(y), matrix.Row(y), record.SizeX, parameters...);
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
    NormaliseRows<LongRow>(record, matrix, std::int64_t{record.Min},
                           static_cast<double>(range == 0 ? 1 : range));
  }
}

// The height of every value a 16-bit sample can take, by its bit pattern,
// normalised as the samples of `record` are. The values go through a small
// array, a block at a time, that stays in the cache.
template <typename T>
std::shared_ptr<const SampleHeights> HeightsOfSamples(const THeightMap<T>& record) {
  static_assert(sizeof(T) == 2);
  // Every entry is written below.
  std::shared_ptr<SampleHeights> heights(new SampleHeights);
  const std::int64_t range = std::int64_t{record.Max} - record.Min;
  constexpr std::size_t kBlock = 4096;
  static_assert(std::tuple_size_v<SampleHeights> % kBlock == 0);
  std::array<T, kBlock> values;
  for (std::size_t first = 0; first < heights->size(); first += kBlock) {
    // The sample of each pattern: conversion to a 16-bit type is modulo 2^16.
    for (std::uint32_t k = 0; k < kBlock; ++k)
      values[k] = static_cast<T>(static_cast<std::uint32_t>(first) + k);
    RunVectorised<ShortRow>(values.data(), heights->data() + first,
                            static_cast<std::int32_t>(kBlock), static_cast<float>(record.Min),
                            static_cast<float>(range == 0 ? 1 : range));
  }
  return heights;
}

template <typename T>
constexpr bool kShortSamples = std::is_integral_v<T> && sizeof(T) == 2;

template <typename T>
void Scale(const THeightMap<T>& record, ViewerScaling scaling, ViewerImage& image) {
  if (scaling == ViewerScaling::Texts) {
    // A Z range is captioned as lengths are, whatever digits the header
    // gives it (an STP file states its heights' range exactly); X and Y as
    // read, unless in bare metres as STP files of heights state them
    // ("3.2e-07 m" is captioned "320.00 nm", as the AFM file it came from).
    const auto caption = [](const std::string& text, bool anyLength) {
      const auto split = SplitNumberAndUnit(text);
      const bool metres = split && LengthUnitPower(split->unit) == 0;
      const auto length = LengthInMetres(text, false);
      return length && (anyLength || metres) ? LengthCaption(*length) : text;
    };
    image.XScale = caption(record.XWert, false);
    image.YScale = caption(record.YWert, false);
    image.ZScale = caption(record.ZWert, true);
    image.Faktor = kDefaultFaktor;
    return;
  }
  // Heights in metres over the x extent in metres: the surface keeps the
  // true aspect ratio of the sample. A flat image, a zero or negative extent
  // has no such ratio and gets the usual factor.
  const double x = ExtentInMetres(record.XWert), y = ExtentInMetres(record.YWert);
  const FiniteRange heights = HeightRange(record);
  const double range = (heights.max - heights.min) * MetresPerSample(record);
  image.XScale = FindEinheit(static_cast<float>(x));
  image.YScale = FindEinheit(static_cast<float>(y));
  image.ZScale = LengthCaption(range);
  const float faktor = static_cast<float>(x / range);
  image.Faktor = std::isfinite(faktor) && faktor > 0 ? faktor : kDefaultFaktor;
}

}  // namespace

template <typename T>
void NormaliseInto(const THeightMap<T>& record, TSINGLE& matrix) {
  if constexpr (kShortSamples<T>) {
    NormaliseInto(THeightMap<T>(record), matrix);
  } else if (!record.HoldsItsSizes()) {
    // A record whose samples do not match its sizes is shown empty rather
    // than read beyond its samples.
    matrix.Allocate(0, 0);
  } else {
    matrix.AllocateToFill(record.SizeX, record.SizeY);
    NormaliseSamples(record, matrix);
  }
}

template <typename T>
void NormaliseInto(THeightMap<T>&& record, TSINGLE& matrix) {
  if constexpr (kShortSamples<T>) {
    if (!record.HoldsItsSizes()) {
      matrix.Allocate(0, 0);
      return;
    }
    auto heights = HeightsOfSamples(record);
    matrix.TakeSamples(std::move(record.Data), record.SizeX, record.SizeY, std::move(heights));
  } else {
    NormaliseInto(std::as_const(record), matrix);
  }
}

template void NormaliseInto(const TSTPDouble&, TSINGLE&);
template void NormaliseInto(const TSTPWord&, TSINGLE&);
template void NormaliseInto(const TSTPLong&, TSINGLE&);
template void NormaliseInto(const TSCA&, TSINGLE&);
template void NormaliseInto(TSTPDouble&&, TSINGLE&);
template void NormaliseInto(TSTPWord&&, TSINGLE&);
template void NormaliseInto(TSTPLong&&, TSINGLE&);
template void NormaliseInto(TSCA&&, TSINGLE&);

std::optional<ViewerImage> LoadViewerImage(const std::string& fileName, const LoadHooks& hooks,
                                           const Levelling& level, bool levelCounts) {
  ReadResult read;
  try {
    read = ReadByExtension({fileName, hooks});
  } catch (const UnknownFileType&) {
    return std::nullopt;
  } catch (const CannotRead&) {
    return std::nullopt;
  }
  const ReaderEntry* reader = read.reader;
  LoadedRecord& record = read.record;
  ViewerImage image;
  std::visit(
      [&](auto& data) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(data)>, std::monostate>) {
          if (!level.empty() && LevelsKind(reader->kind, levelCounts)) {
            const double rawSpan = FindFiniteRange(data).Span();
            TSTPDouble levelled = reader->viewer == ViewerScaling::Metres
                                      ? LevelledInMetres(std::move(data), level)
                                      : Levelled(data, level);
            data = {};  // one copy of the image at a time
            Scale(levelled, reader->viewer, image);
            if (reader->viewer == ViewerScaling::Texts) {
              const double span = FindFiniteRange(levelled).Span();
              image.ZScale = ScaledAmplitudeText(levelled.ZWert, rawSpan > 0 ? span / rawSpan : 1);
            }
            NormaliseInto(std::move(levelled), image.Matrix);
            return;
          }
          Scale(data, reader->viewer, image);
          NormaliseInto(std::move(data), image.Matrix);
        }
      },
      record);
  image.MXSize = image.Matrix.Columns();
  image.MYSize = image.Matrix.Rows();
  return image;
}

}  // namespace rastelo
