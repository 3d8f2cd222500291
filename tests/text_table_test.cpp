// "Save as TXT": number formats, row order, block boundaries and failures.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "heightmap/errors.h"
#include "heightmap/texttable.h"
#include "testutil.h"

namespace rastelo {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string Scientific(double value) {
  char text[32];
  return std::string(text, FormatScientific(value, text));
}

TEST(TextTable, ScientificNotation) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1.5e-9, " 1.50000000000000E-009"},
      {0.0, " 0.00000000000000E+000"},
      {-0.0, " 0.00000000000000E+000"},
      {-2.5, "-2.50000000000000E+000"},
      {0.1, " 1.00000000000000E-001"},
      {123456789012345678.0, " 1.23456789012346E+017"},
      {-7.77777777777777777e-23, "-7.77777777777778E-023"},
      {9.999999999999999e+99, " 1.00000000000000E+100"},
      {9.999999999999999e-10, " 1.00000000000000E-009"},
      {1e-300, " 1.00000000000000E-300"},
      {1e300, " 1.00000000000000E+300"},
      {std::numeric_limits<double>::max(), " 1.79769313486232E+308"},
      {std::numeric_limits<double>::denorm_min(), " 4.94065645841247E-324"},
      {std::numeric_limits<double>::quiet_NaN(), "Nan"},
      {inf, "+Inf"},
      {-inf, "-Inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scientific(c.value), c.text) << c.value;
    if (std::string_view(c.text).size() > 4) {
      EXPECT_EQ(Scientific(c.value).size(), 22u);
    }
  }
}

// The text straight from the standard library's correctly rounded
// conversion, as a reference for any finite value.
std::string Reference(double value) {
  char text[32];
  const char* end =
      std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 14)
          .ptr;
  const int exponent = std::stoi(std::string(static_cast<const char*>(text) + 17, end));
  char tail[16];  // room for any int, so the exponent is never cut
  std::snprintf(tail, sizeof tail, "E%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return (value < 0 ? "-" : " ") + std::string(text, 16) + tail;
}

// Random bit patterns over the whole range, and values on or next to a
// rounding half of the 15th digit, agree with the exact conversion.
TEST(TextTable, ScientificNotationRoundsLikeTheExactConversion) {
  std::mt19937_64 random(7);
  std::vector<double> values;
  for (int i = 0; i < 200000; ++i) {
    double v = std::bit_cast<double>(random());
    if (std::isfinite(v) && v != 0) values.push_back(v);
  }
  for (double tie : {1000000000000005.0, 1000000000000015.0, 2251799813685252.5, 0.5e-5,
                     1.000000000000005, 9.999999999999995, 123456789012345.5})
    for (double v = tie, n = 0; n < 3; ++n, v = std::nextafter(v, 0.0)) values.push_back(v);
  for (double v : values) ASSERT_EQ(Scientific(v), Reference(v)) << v;
}

// Last row first, columns left to right, ", " after every sample.
TEST(TextTable, IntegerTablesListTheLastRowFirst) {
  TempDir dir;
  TSTPWord word;
  word.Resize(3, 2);
  word.Data = {12, 0, -5, -32768, 32767, 7};
  SaveTextTable(dir / "w.txt", word);
  EXPECT_EQ(ReadFile(dir / "w.txt"), "-32768, 32767, 7, \r\n12, 0, -5, \r\n");

  TSTPLong counts;
  counts.Resize(2, 3);
  counts.Data = {1, 2, 3, 4, 2147483647, -2147483647 - 1};
  SaveTextTable(dir / "l.txt", counts);
  EXPECT_EQ(ReadFile(dir / "l.txt"), "2147483647, -2147483648, \r\n3, 4, \r\n1, 2, \r\n");
}

TEST(TextTable, DoubleTablesUseScientificNotation) {
  TempDir dir;
  TSTPDouble real;
  real.Resize(2, 2);
  real.Data = {1.5e-9, -1, 0, std::numeric_limits<double>::quiet_NaN()};
  SaveTextTable(dir / "d.txt", real);
  EXPECT_EQ(ReadFile(dir / "d.txt"),
            " 0.00000000000000E+000, Nan, \r\n"
            " 1.50000000000000E-009, -1.00000000000000E+000, \r\n");
}

// Tables larger than the write block come out whole and in order.
TEST(TextTable, LargeTablesCrossBlockBoundaries) {
  TempDir dir;
  TSTPDouble real;
  real.Resize(700, 130);  // about 2.2 MB of text
  for (std::size_t i = 0; i < real.Data.size(); ++i) real.Data[i] = static_cast<double>(i);
  SaveTextTable(dir / "big.txt", real);
  std::string expected;
  for (std::int32_t row = real.SizeY; row >= 1; --row) {
    for (std::int32_t column = 1; column <= real.SizeX; ++column)
      expected += Scientific(real(row, column)) + ", ";
    expected += "\r\n";
  }
  const std::string text = ReadFile(dir / "big.txt");
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected);
}

TEST(TextTable, EmptyRecordsAndEmptyFiles) {
  TempDir dir;
  SaveEmptyTextFile(dir / "e.txt");
  EXPECT_TRUE(Exists(dir / "e.txt"));
  EXPECT_EQ(ReadFile(dir / "e.txt"), "");
  // An empty table never takes the place of a file: the entry that asked
  // for it had no samples to give.
  WriteFile(dir / "kept.txt", "old contents");
  EXPECT_THROW(SaveEmptyTextFile(dir / "kept.txt"), Error);
  EXPECT_EQ(ReadFile(dir / "kept.txt"), "old contents");

  TSTPWord noColumns;
  noColumns.Resize(0, 2);
  SaveTextTable(dir / "n.txt", noColumns);
  EXPECT_EQ(ReadFile(dir / "n.txt"), "\r\n\r\n");
  TSTPDouble nothing;
  SaveTextTable(dir / "z.txt", nothing);
  EXPECT_TRUE(Exists(dir / "z.txt"));
  EXPECT_EQ(ReadFile(dir / "z.txt"), "");
}

TEST(TextTable, FailuresLeaveExistingFilesAlone) {
  TempDir dir;
  const std::string target = dir / "t.txt";
  WriteFile(target, "precious");
  TSTPLong missing;
  missing.SizeX = 3;
  missing.SizeY = 3;
  EXPECT_THROW(SaveTextTable(target, missing), Error);
  TSTPDouble shortRow;
  shortRow.Resize(2, 2);
  shortRow.Data.pop_back();
  EXPECT_THROW(SaveTextTable(target, shortRow), Error);
  EXPECT_EQ(ReadFile(target), "precious");

  TSTPWord fine;
  fine.Resize(1, 1);
  fine.Data[0] = 1;
  EXPECT_THROW(SaveTextTable(dir / "missing/t.txt", fine), Error);
  EXPECT_THROW(SaveEmptyTextFile(dir / "missing/e.txt"), Error);
  EXPECT_FALSE(Exists(dir / "missing"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace rastelo
