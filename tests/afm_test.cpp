#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "heightmap/errors.h"
#include "heightmap/numbers.h"
#include "readers/loadafm.h"
#include "recordchecks.h"
#include "testutil.h"
// The generators are not part of the core library; the round-trip test
// compiles the AFM one in.
#include "tools/generators.h"

namespace rastelo {
namespace {

using testing::ExpectFailedRead;
using testing::ExpectRecord;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The two texts are pasted straight behind the ":", so a caller can pass a blank (" 2") or a
// malformed number (" 2x"). The Y line has no blanks around its number, so its extent is "2e-6"
// where X gives " 1.5E-5 ".
std::string Header(const std::string& columns, const std::string& rows) {
  return "AFM\nsecond line\nColumns:" + columns + "\nRows:" + rows +
         "\nX Range: 1.5E-5 m\nY Range:2e-6m\nZ Range: 3E-8 m\n";
}

TEST(AfmReader, ReadsHeaderAndRowsWithOrWithoutTheLastSeparator) {
  struct Case {
    const char* what;
    std::string body;
  };
  const Case cases[] = {
      {"LF, all separators", "1\n2\n\n3\n4\n\n"},
      {"last separator missing", "1\n2\n\n3\n4\n"},
      {"last separator a blank without line end", "1\n2\n\n3\n4\n "},
      {"last sample ended by a blank, not a line end", "1\n2\n\n3\n4 "},
      {"CR alone", "1\r2\r\r3\r4\r"},
      {"CR LF, any separator text", "1\r\n2\r\n----\r\n3\r\n4\r\n\r\n"},
      {"blanks and other forms", "  1.0 \n+2\n\n3e0\n\t0.4E1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "a.plt", Header(" 2", "2") + c.body);
    TAFM T;
    Load_AFM(dir / "a.plt", T);
    // The texts lie between the last ":" and the last "m", blanks included.
    ExpectRecord(T, {.columns = 2,
                     .rows = 2,
                     .samples = {1, 2, 3, 4},
                     .min = 1,
                     .max = 4,
                     .xWert = " 1.5E-5 ",
                     .yWert = "2e-6",
                     .zWert = " 3E-8 "});
  }
}

TEST(AfmReader, ExtentTexts) {
  struct Case {
    const char* line;
    const char* extent;
  };
  // In "a:b:7m" the last ":" is at index 3 and the last "m" at 5, which leaves "7". In "Zoom
  // range: 4E-6" they are at 10 and 3, so nothing lies between them.
  const Case cases[] = {
      {"X Range: 1.5E-5 m", " 1.5E-5 "},
      {"Zoom range: 4E-6", ""},  // the last "m" stands before the ":"
      {"1.0E-6 m", "1.0E-6 "},   // no ":" at all
      {"range: 2.0", ""},        // no "m"
      {"a:b:7m", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    // The line under test stands as both X and Z range with an ordinary Y range between, so an
    // extent that comes out empty must not spoil its neighbour.
    WriteFile(dir / "e.plt", std::string("1\n2\nColumns: 1\nRows: 1\n") + c.line + "\ny: 1 m\n" +
                                 c.line + "\n5\n");
    TAFM T;
    Load_AFM(dir / "e.plt", T);
    EXPECT_EQ(T.XWert, c.extent);
    EXPECT_EQ(T.YWert, " 1 ");
    EXPECT_EQ(T.ZWert, c.extent);
  }
}

// A maximum that started at 0 would stay there, since neither sample exceeds it.
TEST(AfmReader, AllNegativeSamplesGiveTheTrueMaximum) {
  TempDir dir;
  WriteFile(dir / "n.plt", Header("2", "1") + "-1.0\n-2.0\n");
  TAFM T;
  Load_AFM(dir / "n.plt", T);
  EXPECT_EQ(T.Min, -2.0);
  EXPECT_EQ(T.Max, -1.0);
}

// Files larger than one block of reading, with line ends of every kind and
// the header a byte longer each time, so that the end of a block falls on
// every place of a line (inside a number, between its CR and LF): every
// sample must be the very double that parsing its line alone gives.
TEST(AfmReader, SamplesAcrossBlocksAreTheValuesOfTheirLines) {
  // 163840 samples of at least 13 bytes each, line end included, make a file of more than 2 MB.
  const int columns = 1024, rows = 160;
  std::mt19937 random(5);
  std::uniform_real_distribution<double> height(-3e-8, 3e-8);
  const char* ends[] = {"\r\n", "\n", "\r"};
  std::string body;
  std::vector<std::string> lines;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      char text[40];
      std::snprintf(text, sizeof text, random() % 7 == 0 ? " %.15E " : "%.6E", height(random));
      lines.push_back(text);
      body += text;
      // About one line in sixteen ends in a lone LF or CR, the others in CR LF. A lone CR is
      // followed by a sample or by the separator's CR LF, so it never forms a pair with a stray
      // LF.
      body += ends[random() % 16 == 0 ? 1 + random() % 2 : 0];
    }
    body += "\r\n";
  }
  for (int shift = 0; shift < 17; ++shift) {
    SCOPED_TRACE("header longer by " + std::to_string(shift));
    TempDir dir;
    WriteFile(dir / "big.plt", std::string(shift, 'a') +
                                   Header(std::to_string(columns), std::to_string(rows)) + body);
    TAFM T;
    Load_AFM(dir / "big.plt", T);
    ASSERT_EQ(T.SizeX, columns);
    ASSERT_EQ(T.SizeY, rows);
    int differing = 0;
    for (int y = 1; y <= rows; ++y)
      for (int x = 0; x < columns; ++x) {
        const double expected = StrToFloat(lines[(y - 1) * columns + x]);
        // Comparing the bytes makes a difference in the last bit count. Rows are numbered from 1
        // and lines from 0, so Row(2)[0] belongs to lines[1024].
        differing += std::memcmp(&T.Row(y)[x], &expected, sizeof expected) != 0;
      }
    EXPECT_EQ(differing, 0);
  }
}

// Every extent of the header must be a finite length, in single precision
// too (the precision of its unit text).
TEST(AfmBadInput, EveryRangeMustBeFinite) {
  // 1e39 fits a double but exceeds the largest float, about 3.4e38; 1e999 overflows a double too.
  for (const char* axis : {"X", "Y", "Z"})
    for (const char* value : {"1e999", "-1E999", "1e39"}) {
      SCOPED_TRACE(std::string(axis) + " range " + value);
      std::string header = "AFM\nx\nColumns: 1\nRows: 1\n";
      for (const char* line : {"X", "Y", "Z"})
        header += std::string(line) + " Range: " + (line == axis ? value : "1E-6") + " m\n";
      TempDir dir;
      WriteFile(dir / "huge.plt", header + "5\n");
      ExpectFailedRead<TAFM>(
          [&](TAFM& T) { Load_AFM(dir / "huge.plt", T); },
          {"the " + std::string(axis) + " range \" " + value + " \" is not a finite size"});
    }
}

TEST(AfmBadInput, ThrowsClearErrorsAndLeavesTheRecord) {
  struct Case {
    const char* what;
    std::string contents;  // "no file" for none
    const char* message;
  };
  const std::string noFile = "no file";
  const Case cases[] = {
      {"missing file", noFile, "cannot open"},
      {"sample not a number", Header("2", "1") + "1\nabc\n", "\"abc\" is an invalid float"},
      {"comma as decimal point", Header("1", "1") + "0,5\n", "\"0,5\" is an invalid float"},
      {"empty sample line", Header("2", "2") + "1\n\n\n3\n4\n\n", "\"\" is an invalid float"},
      {"two numbers on a line", Header("1", "1") + "1 2\n", "\"1 2\" is an invalid float"},
      {"columns not an integer", Header(" 2x", "1") + "1\n2\n", "\" 2x\" is an invalid integer"},
      {"rows not an integer", Header("1", "1.0") + "1\n", "\"1.0\" is an invalid integer"},
      {"zero columns", Header("0", "1") + "1\n", "0 x 1 is not positive"},
      {"negative rows", Header("1", "-3") + "1\n", "1 x -3 is not positive"},
      {"far larger than the file", Header("100000", "100000") + "1\n2\n", "too short"},
      {"ends in the last row", Header("2", "2") + "1\n2\n\n3\n", "too short"},
      {"ends early", Header("2", "2") + "1.000000\n2\n\n3\n", "row 2, column 2"},
      // "4" may be the first digit of "4.5E-09": a file that ends in a number
      // has lost its end.
      {"last sample without line end", Header("2", "2") + "1.0\n2\n\n3\n4",
       "ends inside the sample of row 2, column 2, without its line end"},
      {"cut in the last exponent", Header("2", "2") + "1\n2\n\n3\n4.5E-0", "ends inside"},
      {"too short for the last line end", Header("2", "2") + "1\n2\n\n3\n4", "too short"},
      {"short header", "AFM\nx\nColumns: 1\n", "ends before header line 4"},
      {"empty file", "", "ends before header line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.contents != noFile) WriteFile(dir / "bad.plt", c.contents);
    ExpectFailedRead<TAFM>([&](TAFM& T) { Load_AFM(dir / "bad.plt", T); }, {c.message});
  }
}

// A generated file cut short anywhere in its last row reads its very samples
// (cut only in the line ends after the last one) or fails; never another
// number where the cut split the last sample.
TEST(AfmBadInput, AFileCutShortNeverReadsAsAnotherImage) {
  TempDir dir;
  gen::SampleShape shape;
  shape.columns = 3;
  shape.rows = 2;
  const std::string whole = ReadFile(gen::GenerateAfm(dir / "whole", shape));
  TAFM expected;
  Load_AFM(dir / "whole.plt", expected);
  const std::size_t lastRow = whole.rfind("\r\n\r\n", whole.size() - 5) + 4;
  int read = 0;
  for (std::size_t cut = 1; cut < whole.size() - lastRow; ++cut) {
    SCOPED_TRACE("the last " + std::to_string(cut) + " bytes cut");
    WriteFile(dir / "cut.plt", whole.substr(0, whole.size() - cut));
    TAFM T;
    try {
      Load_AFM(dir / "cut.plt", T);
    } catch (const Error&) {
      continue;
    }
    ++read;
    EXPECT_EQ(T.Data, expected.Data);
    EXPECT_EQ(T.Max, expected.Max);
  }
  EXPECT_EQ(read, 3) << "CR LF CR, CR LF and CR of the last line ends";
}

TEST(AfmGenerator, WritesFilesTheReaderReadsBack) {
  TempDir dir;
  gen::SampleShape shape;
  shape.columns = 256;
  shape.rows = 1024;
  TAFM T;
  Load_AFM(gen::GenerateAfm(dir / "hills", shape), T);
  EXPECT_EQ(T.SizeX, 256);
  EXPECT_EQ(T.SizeY, 1024);
  EXPECT_TRUE(T.HoldsItsSizes());
  EXPECT_LT(T.Min, 0.0);
  EXPECT_GT(T.Max, 0.0);
  EXPECT_LT(T.Max - T.Min, 1e-7);
  // 1.28E-6 m over 256 columns and 5.12E-6 m over 1024 rows both make 5E-9 m per sample.
  EXPECT_EQ(T.XWert, " 1.280000E-06 ");
  EXPECT_EQ(T.YWert, " 5.120000E-06 ");
}

}  // namespace
}  // namespace rastelo
