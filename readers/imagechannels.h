#pragma once
// The images of instrument files that hold several channels (Nanonis scans,
// Bruker Nanoscope files, Gwyddion files) or one channel with a physical
// unit (WSxM topography): each channel with its title, the unit of its
// samples and its extents in metres, and the file's header as metadata.
//
// A channel's samples are physical values in its unit (heights in metres,
// currents in amperes, ...), row 1 at the bottom of the image (the smallest
// y), column 1 at the left, as in every record. For the conversion and the
// viewer a file is its first channel, as a record of the AFM kind: its
// amplitude texts are the extents in metres, in the number convention
// ("1E-8").

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/finiterange.h"
#include "heightmap/headervalues.h"
#include "heightmap/inputfile.h"
#include "heightmap/record.h"
#include "heightmap/vectorised.h"

namespace rastelo {

struct ImageChannel {
  std::string title;            // e.g. "Z (forward)", "Height Sensor"
  std::string unit;             // SI unit of the samples: "m", "A", "V", "" for none
  double xReal = 0, yReal = 0;  // extents in metres
  double xOffset = 0, yOffset = 0;
  TSTPDouble samples;  // Min and Max set; texts as described above
};

struct ChannelFile {
  std::vector<ImageChannel> channels;
  HeaderValues metadata;  // every header value, under the file's own names
};

// Which channels a reader makes: all of them, or only the first (a
// conversion or a view), so that the others cost no memory and no decoding.
enum class ChannelChoice { First, All };

// A length or number in the number convention of the AFM kind, exact to the
// last bit of a double: "1E-8", "2.5E-7".
std::string NumberText(double value);

// Sets the samples' Min and Max (the extremes of the samples that are
// numbers; 0 and 0 when there is none) and the amplitude texts from the
// extents and the height range; `range`, where the caller knows it, saves
// the pass that finds it.
void FinishChannel(ImageChannel& channel);
void FinishChannel(ImageChannel& channel, const FiniteRange& range);

// A unit text split into its SI prefix and base unit: "nm" is 1e-9 and "m";
// the micro sign may be Latin-1 (0xB5), UTF-8 or "u"; "Å" (UTF-8 or Latin-1)
// is 1e-10 "m". A prefix is taken only before a known base unit (m, A, V,
// s, Hz, N, W, F, S, Ohm), so "mV" is 1e-3 "V" but "deg" stays "deg".
// A text without a known prefix is its own base unit with factor 1.
// Blanks around it are ignored.
struct ScaledUnit {
  int exponent = 0;  // the prefix as a power of ten
  std::string base;
  // value x 10^exponent, as exact as one rounding allows: 60 nm is 6e-8.
  double Apply(double value) const;
};
ScaledUnit SplitUnit(std::string_view unit);

// "12.5 nm": the number and the unit after it, scaled to the base unit
// (1.25e-8, "m"). Nullopt when the text does not start with a number.
std::optional<std::pair<double, std::string>> PhysicalValue(std::string_view text);

// Opens the file, or throws the error of every image reader for a file that
// cannot be opened (heightmap/inputfile.h: "cannot open the file: why").
InputFile OpenChannelFile(const std::string& fileName);
// A file that is not of the reader's kind at all: CannotRead naming it.
[[noreturn]] void ThrowNotOfTheKind(const std::string& fileName, std::string_view problem);

// The record of the first channel, taken over (the conversion's view of
// the file). Throws an error naming the file when it has no channel.
TSTPDouble TakeFirstChannel(const std::string& fileName, ChannelFile&& file);

enum class ByteOrder { Little, Big };

// Where a file's sample rows lie in the image.
struct GridLayout {
  bool firstRowAtTop = false;    // the file's first row is the top row (row SizeY)
  bool rowsRightToLeft = false;  // each row of the file starts at the right edge
};

namespace grid {

// A sample of type S as the file stores it, from bytes of any alignment,
// byte swapped where asked.
template <typename S, bool kSwap>
RASTELO_ALWAYS_INLINE S LoadSample(const unsigned char* at) {
  if constexpr (!kSwap || sizeof(S) == 1) {
    S sample;
    std::memcpy(&sample, at, sizeof sample);
    return sample;
  } else {
    using Bits =
        std::conditional_t<sizeof(S) == 2, std::uint16_t,
                           std::conditional_t<sizeof(S) == 4, std::uint32_t, std::uint64_t>>;
    Bits bits;
    std::memcpy(&bits, at, sizeof bits);
    if constexpr (sizeof(S) == 2)
      bits = __builtin_bswap16(bits);
    else if constexpr (sizeof(S) == 4)
      bits = __builtin_bswap32(bits);
    else
      bits = __builtin_bswap64(bits);
    return std::bit_cast<S>(bits);
  }
}

// One row of the file's samples into values (see RunVectorised):
// value = sample * scale + zero, the row reversed where asked.
template <typename S, bool kSwap, bool kReversed>
struct ConvertRow {
  RASTELO_ALWAYS_INLINE static void Run(const unsigned char* in, double* out, std::size_t columns,
                                        double scale, double zero) {
    // Written forwards and read backwards where reversed: the loop
    // vectorises so, not with the stores reversed.
    for (std::size_t c = 0; c < columns; ++c) {
      const std::size_t from = kReversed ? columns - 1 - c : c;
      out[c] = static_cast<double>(LoadSample<S, kSwap>(in + from * sizeof(S))) * scale + zero;
    }
  }
};

// The range of the finite samples of the file's kind (see RunVectorised).
template <typename S, bool kSwap>
struct SampleRange {
  RASTELO_ALWAYS_INLINE static void Run(const unsigned char* in, std::size_t count,
                                        FiniteRange& range) {
    if constexpr (std::is_integral_v<S>) {
      S low = std::numeric_limits<S>::max(), high = std::numeric_limits<S>::lowest();
      for (std::size_t i = 0; i < count; ++i) {
        const S sample = LoadSample<S, kSwap>(in + i * sizeof(S));
        low = std::min(low, sample);
        high = std::max(high, sample);
      }
      if (count > 0) range.Include({double(low), double(high), true});
    } else {
      double low = INFINITY, high = -INFINITY;
      for (std::size_t i = 0; i < count; ++i) {
        const double value = static_cast<double>(LoadSample<S, kSwap>(in + i * sizeof(S)));
        const bool finite = value - value == 0;
        low = finite && value < low ? value : low;
        high = finite && value > high ? value : high;
      }
      if (low <= high) range.Include({low, high, true});
    }
  }
};

// The samples' scale and zero, chosen before they are converted: fixed,
// or from the range of the file's samples.
struct FixedScale {
  static constexpr bool kNeedsRange = false;
  double scale, zero;
  std::pair<double, double> operator()(const FiniteRange&) const { return {scale, zero}; }
};
struct SpanScale {  // the samples' range made `span` (0 for a flat image)
  static constexpr bool kNeedsRange = true;
  double span;
  std::pair<double, double> operator()(const FiniteRange& raw) const {
    const double rawSpan = raw.Span();
    return {rawSpan > 0 && std::isfinite(rawSpan) ? span / rawSpan : 0, 0};
  }
};

template <typename S, typename Scaling>
FiniteRange Read(InputFile& file, std::uint64_t offset, ByteOrder order, GridLayout layout,
                 Scaling scaling, TSTPDouble& samples) {
  static_assert(sizeof(S) <= sizeof(double));
  const std::size_t columns = static_cast<std::size_t>(samples.SizeX);
  const std::size_t rows = static_cast<std::size_t>(samples.SizeY);
  if (columns == 0 || rows == 0) return {};
  // The file's samples are read with one call into the end of the
  // record's own memory, in the record's row order, and widened in place
  // from the first row on: a row's values end before the samples of any
  // later row begin, so each row's samples are read before they are
  // written over (the rows whose bytes meet, the last, or every row of
  // 8-byte samples, are taken aside first).
  const std::size_t rowBytes = columns * sizeof(S);
  auto* const memory = reinterpret_cast<unsigned char*>(samples.Data.data());
  unsigned char* const raw = memory + (sizeof(double) - sizeof(S)) * columns * rows;
  file.Seek(offset);
  if (layout.firstRowAtTop)
    file.ReadRows(raw + (rows - 1) * rowBytes, rowBytes, rows,
                  -static_cast<std::ptrdiff_t>(rowBytes));
  else
    file.ReadRows(raw, rowBytes, rows, static_cast<std::ptrdiff_t>(rowBytes));

  const bool swap = (order == ByteOrder::Big) != (std::endian::native == std::endian::big);
  // Of integer samples, every one a number, the values' range follows from
  // the samples' (x * scale + zero is monotonic in floating point too), so
  // only their narrow samples are searched for it.
  constexpr bool kIntegers = std::is_integral_v<S>;
  FiniteRange rawRange;
  if constexpr (Scaling::kNeedsRange || kIntegers) {
    if (swap)
      RunVectorised<SampleRange<S, true>>(raw, columns * rows, rawRange);
    else
      RunVectorised<SampleRange<S, false>>(raw, columns * rows, rawRange);
  }
  const auto [scale, zero] = scaling(rawRange);
  FiniteRange range;
  if (sizeof(S) == sizeof(double) && !swap && !layout.rowsRightToLeft && scale == 1 && zero == 0) {
    if constexpr (std::is_same_v<S, double>)
      return FindFiniteRange(std::span<const double>(samples.Data.data(), columns * rows));
  }
  std::vector<unsigned char> aside;
  for (std::size_t r = 0; r < rows; ++r) {
    const unsigned char* in = raw + r * rowBytes;
    double* out = samples.Data.data() + r * columns;
    if (in < reinterpret_cast<const unsigned char*>(out + columns)) {
      aside.assign(in, in + rowBytes);
      in = aside.data();
    }
    if (swap && layout.rowsRightToLeft)
      RunVectorised<ConvertRow<S, true, true>>(in, out, columns, scale, zero);
    else if (swap)
      RunVectorised<ConvertRow<S, true, false>>(in, out, columns, scale, zero);
    else if (layout.rowsRightToLeft)
      RunVectorised<ConvertRow<S, false, true>>(in, out, columns, scale, zero);
    else
      RunVectorised<ConvertRow<S, false, false>>(in, out, columns, scale, zero);
    // The row's range while it is in the cache.
    if constexpr (!kIntegers) range.Include(FindFiniteRange(std::span<const double>(out, columns)));
  }
  if constexpr (kIntegers) {
    const double low = rawRange.min * scale + zero, high = rawRange.max * scale + zero;
    range = scale >= 0 ? FiniteRange{low, high, true} : FiniteRange{high, low, true};
  }
  return range;
}

}  // namespace grid

// Reads samples.SizeX x samples.SizeY samples of type S from `offset` (the
// caller has checked that the file holds them and sized the record) as
// value = sample * scale + zero. Returns the range of the values that are
// finite numbers.
template <typename S>
FiniteRange ReadGrid(InputFile& file, std::uint64_t offset, ByteOrder order, GridLayout layout,
                     double scale, double zero, TSTPDouble& samples) {
  return grid::Read<S>(file, offset, order, layout, grid::FixedScale{scale, zero}, samples);
}

// The same, scaled so that the range of the finite values is `span` (all 0
// where the samples have no range).
template <typename S>
FiniteRange ReadGridSpanning(InputFile& file, std::uint64_t offset, ByteOrder order,
                             GridLayout layout, double span, TSTPDouble& samples) {
  return grid::Read<S>(file, offset, order, layout, grid::SpanScale{span}, samples);
}

// Text helpers shared by the text headers of these formats.
std::string_view TrimSpace(std::string_view text);
std::vector<std::string_view> SplitFields(std::string_view text, char separator = '\0');

}  // namespace rastelo
