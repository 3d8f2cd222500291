/*
 * Pins down three promises of the sample records: sizes agree with the stored samples, samples lie
 * row after row, and a scan's samples pass to a word record with their bits unchanged.
 */
#include "heightmap/record.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace rastelo
