// The grid reader of the channel formats (readers/imagechannels.h): the
// file's samples are read into the end of the record's own memory and
// widened to values in place, so every sample type, byte order, row order
// and scale is checked here against the plain computation, value by value,
// on an image tall enough that the rows whose bytes meet are among them.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/inputfile.h"
#include "readers/imagechannels.h"
#include "testutil.h"

namespace rastelo {
namespace {

using testing::TempDir;

constexpr std::int32_t kColumns = 5, kRows = 7;
constexpr std::size_t kStart = 3;  // bytes before the samples

// The file's k-th sample (in the file's order).
template <typename S>
S Sample(std::size_t k) {
  const double v = (static_cast<double>(k % 11) - 5) * 3 + static_cast<double>(k) / 4;
  if constexpr (std::is_integral_v<S>)
    return static_cast<S>(k == 13 ? std::numeric_limits<S>::lowest() : v);
  else
    return k == 8 ? S(NAN) : k == 20 ? S(INFINITY) : static_cast<S>(v);
}

template <typename S>
std::string FileBytes(bool big) {
  std::string bytes(kStart, 'h');
  for (std::size_t k = 0; k < std::size_t(kColumns) * kRows; ++k) {
    S sample = Sample<S>(k);
    if (big != (std::endian::native == std::endian::big)) sample = ByteSwap(sample);
    bytes.append(reinterpret_cast<const char*>(&sample), sizeof sample);
  }
  bytes += "end";
  return bytes;
}

struct Case {
  bool big;
  GridLayout layout;
  double scale, zero;
};

template <typename S>
void Check(const std::string& name, const Case& c) {
  SCOPED_TRACE(::testing::Message()
               << "big " << c.big << " top " << c.layout.firstRowAtTop << " right-to-left "
               << c.layout.rowsRightToLeft << " scale " << c.scale << " zero " << c.zero);
  InputFile file(name);
  TSTPDouble samples;
  samples.Resize(kColumns, kRows);
  const FiniteRange range = ReadGrid<S>(file, kStart, c.big ? ByteOrder::Big : ByteOrder::Little,
                                        c.layout, c.scale, c.zero, samples);
  double low = INFINITY, high = -INFINITY;
  for (std::int32_t fileRow = 0; fileRow < kRows; ++fileRow)
    for (std::int32_t fileColumn = 0; fileColumn < kColumns; ++fileColumn) {
      const double expected =
          static_cast<double>(Sample<S>(std::size_t(fileRow) * kColumns + fileColumn)) * c.scale +
          c.zero;
      const std::int32_t row = c.layout.firstRowAtTop ? kRows - fileRow : fileRow + 1;
      const std::int32_t column = c.layout.rowsRightToLeft ? kColumns - fileColumn : fileColumn + 1;
      const double got = samples(row, column);
      if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(got)) << row << ", " << column;
      else
        EXPECT_EQ(got, expected) << row << ", " << column;
      if (std::isfinite(expected)) low = std::min(low, expected), high = std::max(high, expected);
    }
  ASSERT_TRUE(range.any);
  EXPECT_EQ(range.min, low);
  EXPECT_EQ(range.max, high);
  EXPECT_EQ(file.Position(), kStart + sizeof(S) * kColumns * kRows);  // reading goes on after them
}

template <typename S>
void CheckEveryCase() {
  TempDir dir;
  for (const bool big : {false, true}) {
    const std::string name = dir / (big ? "big" : "little");
    testing::WriteFile(name, FileBytes<S>(big));
    for (const GridLayout layout : {GridLayout{false, false}, GridLayout{true, false},
                                    GridLayout{false, true}, GridLayout{true, true}})
      for (const auto& [scale, zero] : {std::pair{1.0, 0.0}, std::pair{2.5e-9, 0.0},
                                        std::pair{-0.125, 3.0}, std::pair{0.0, 0.0}})
        Check<S>(name, {big, layout, scale, zero});
  }
}

TEST(SampleGrid, Int16SamplesInEveryLayoutAndScale) {
  CheckEveryCase<std::int16_t>();
}
TEST(SampleGrid, Int32SamplesInEveryLayoutAndScale) {
  CheckEveryCase<std::int32_t>();
}
TEST(SampleGrid, FloatSamplesWithHolesInEveryLayoutAndScale) {
  CheckEveryCase<float>();
}
TEST(SampleGrid, DoubleSamplesWithHolesInEveryLayoutAndScale) {
  CheckEveryCase<double>();
}

// Scaled to a span: the finite values' range is the span, whatever the
// samples' range; a flat image is all 0.
TEST(SampleGrid, ScaledToASpan) {
  TempDir dir;
  testing::WriteFile(dir / "s", FileBytes<std::int16_t>(false));
  InputFile file(dir / "s");
  TSTPDouble samples;
  samples.Resize(kColumns, kRows);
  const FiniteRange range =
      ReadGridSpanning<std::int16_t>(file, kStart, ByteOrder::Little, {false, true}, 6e-9, samples);
  EXPECT_DOUBLE_EQ(range.Span(), 6e-9);
  EXPECT_EQ(range.max, *std::max_element(samples.Data.begin(), samples.Data.end()));
  EXPECT_EQ(range.min, *std::min_element(samples.Data.begin(), samples.Data.end()));

  std::string flat(kStart, 'h');
  flat.append(sizeof(float) * kColumns * kRows, '\0');
  testing::WriteFile(dir / "flat", flat);
  InputFile same(dir / "flat");
  const FiniteRange none =
      ReadGridSpanning<float>(same, kStart, ByteOrder::Big, {true, false}, 6e-9, samples);
  EXPECT_EQ(none.Span(), 0);
  for (const double value : samples.Data) EXPECT_EQ(value, 0);
}

}  // namespace
}  // namespace rastelo
