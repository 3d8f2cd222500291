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
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/finiterange.h"
#include "heightmap/headervalues.h"
#include "heightmap/inputfile.h"
#include "heightmap/record.h"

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

// Reads samples.SizeX x samples.SizeY samples of type S from `offset` (the
// caller has checked that the file holds them and sized the record), in
// blocks of rows, as value = sample * scale + zero. Returns the range of the
// values that are finite numbers.
template <typename S>
FiniteRange ReadGrid(InputFile& file, std::uint64_t offset, ByteOrder order, GridLayout layout,
                     double scale, double zero, TSTPDouble& samples) {
  const std::size_t columns = static_cast<std::size_t>(samples.SizeX);
  const std::int32_t rows = samples.SizeY;
  if (columns == 0 || rows == 0) return {};
  const std::size_t rowsPerBlock =
      std::max<std::size_t>(1, (std::size_t{1} << 16) / (columns * sizeof(S)));
  std::vector<S> block(rowsPerBlock * columns);
  const bool swap = (order == ByteOrder::Big) != (std::endian::native == std::endian::big);
  // One loop per case, so that the inner loop has no branch.
  auto convert = [columns, scale, zero](const S* in, double* out, auto swapped, auto reversed) {
    for (std::size_t c = 0; c < columns; ++c) {
      S sample = in[c];
      if constexpr (decltype(swapped)::value) sample = ByteSwap(sample);
      out[decltype(reversed)::value ? columns - 1 - c : c] =
          static_cast<double>(sample) * scale + zero;
    }
  };
  file.Seek(offset);
  for (std::int32_t r = 0; r < rows;) {
    const std::size_t n = std::min<std::size_t>(rowsPerBlock, static_cast<std::size_t>(rows - r));
    file.ReadExact(block.data(), n * columns * sizeof(S));
    for (std::size_t k = 0; k < n; ++k, ++r) {
      const S* in = block.data() + k * columns;
      double* out = samples.Row(layout.firstRowAtTop ? rows - r : r + 1);
      if (swap && layout.rowsRightToLeft)
        convert(in, out, std::true_type{}, std::true_type{});
      else if (swap)
        convert(in, out, std::true_type{}, std::false_type{});
      else if (layout.rowsRightToLeft)
        convert(in, out, std::false_type{}, std::true_type{});
      else
        convert(in, out, std::false_type{}, std::false_type{});
    }
  }
  // The extremes in a pass of their own, which vectorises.
  return FindFiniteRange(samples);
}

// Text helpers shared by the text headers of these formats.
std::string_view TrimSpace(std::string_view text);
std::vector<std::string_view> SplitFields(std::string_view text, char separator = '\0');

}  // namespace rastelo
