#include "heightmap/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "heightmap/finiterange.h"

namespace rastelo {
namespace {

TEST(Record, StartsEmptyAndHoldsItsSizes) {
  TSTPLong record;
  EXPECT_EQ(record.SizeX, 0);
  EXPECT_EQ(record.SizeY, 0);
  EXPECT_TRUE(record.Data.empty());
  EXPECT_TRUE(record.HoldsItsSizes());
  record.SizeX = 3;  // sizes set without samples are caught
  record.SizeY = 2;
  EXPECT_FALSE(record.HoldsItsSizes());
  EXPECT_THROW(record.Resize(-1, 2), std::invalid_argument);
}

TEST(Record, RowsAndColumnsCountFromOneRowAfterRow) {
  TSTPWord record;
  record.Resize(3, 2);
  EXPECT_TRUE(record.HoldsItsSizes());
  for (int row = 1; row <= 2; ++row)
    for (int column = 1; column <= 3; ++column) record(row, column) = row * 10 + column;
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ((std::vector<std::int16_t>(record.Data.begin(), record.Data.end())),
            (std::vector<std::int16_t>{11, 12, 13, 21, 22, 23}));
  // Row counts from 1 but its result is indexed from 0, so this is column 1.
  EXPECT_EQ(record.Row(2)[0], 21);
}

TEST(Record, TakeOverOfScanSamplesIsBitForBit) {
  TSCA scan;
  scan.Resize(2, 1);
  scan(1, 1) = 40000;
  scan(1, 2) = 7;
  scan.Min = 7;
  scan.Max = 40000;
  scan.XWert = "5.00 \xB5m";
  scan.ZWert = "39993 a.u.";
  TSTPWord word = TakeOver(std::move(scan));
  EXPECT_EQ(word.SizeX, 2);
  EXPECT_EQ(word.SizeY, 1);
  // 40000 exceeds the signed 16-bit maximum of 32767, so the same bits read as 40000 - 65536 =
  // -25536.
  EXPECT_EQ(word(1, 1), -25536);
  EXPECT_EQ(word(1, 2), 7);
  // The extremes are reinterpreted like the samples, not searched anew, so Max can end up below
  // Min.
  EXPECT_EQ(word.Max, -25536);
  EXPECT_EQ(word.Min, 7);
  EXPECT_EQ(word.XWert, "5.00 \xB5m");
  EXPECT_EQ(word.ZWert, "39993 a.u.");
}

// The range of a run of samples, found in eight lanes: every length around
// the lanes, the extremes and the holes (NaN, the infinities) at every
// place, against the range of the whole record.
TEST(FiniteRange, OfARunIsTheRangeOfItsFiniteSamplesWhereverTheyLie) {
  const double holes[] = {NAN, INFINITY, -INFINITY};
  for (std::size_t n = 0; n <= 19; ++n) {
    for (std::size_t at = 0; at < std::max<std::size_t>(n, 1); ++at) {
      SCOPED_TRACE(testing::Message() << n << " samples, extremes and a hole at " << at);
      std::vector<double> samples(n);
      for (std::size_t i = 0; i < n; ++i) samples[i] = 0.25 * static_cast<double>(i % 5);
      if (n > 0) samples[at] = -7.5;          // the minimum
      if (n > 1) samples[n - 1 - at] = 9.25;  // the maximum (unless the same place)
      for (const double hole : holes) {
        std::vector<double> holed = samples;
        if (n > 2) holed[(at + 1) % n] = hole;
        TSTPDouble record;
        record.Resize(static_cast<std::int32_t>(n), n > 0 ? 1 : 0);
        std::copy(holed.begin(), holed.end(), record.Data.begin());
        const FiniteRange whole = FindFiniteRange(record);
        const FiniteRange run = FindFiniteRange(std::span<const double>(holed));
        EXPECT_EQ(run.any, whole.any);
        EXPECT_EQ(run.min, whole.min);
        EXPECT_EQ(run.max, whole.max);
      }
    }
  }
  // No finite sample: no range, and growing a range by it changes nothing.
  const double none[] = {NAN, INFINITY, -INFINITY, NAN, NAN, NAN, NAN, NAN, INFINITY};
  EXPECT_FALSE(FindFiniteRange(std::span<const double>(none)).any);
  FiniteRange grown{-1, 2, true};
  grown.Include(FindFiniteRange(std::span<const double>(none)));
  grown.Include({-0.5, 3, true});
  EXPECT_EQ(grown.min, -1);
  EXPECT_EQ(grown.max, 3);
}

}  // namespace
}  // namespace rastelo
