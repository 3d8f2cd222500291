/*
 * Checks the SCAN reader from its text parsers up to whole file pairs: a parameter text with size,
 * range and version, and a data file of 16-bit samples. The parser tests come first because the
 * version decides which number split the reader applies to the size and range lines. The reader
 * tests write small pairs into a temporary directory with Parameters and Data, load them by the
 * data file's name without extension, and compare the record or the error. The last test closes
 * the loop by reading back what the generator writes.
 */
#include <gtest/gtest.h>

#include <string>

#include "heightmap/errors.h"
#include "readers/loadsca.h"
#include "recordchecks.h"
#include "testutil.h"
// The generators are not part of the core library; the round-trip test
// compiles the SCAN one in.
#include "tools/generators.h"

namespace rastelo {
namespace {

using testing::ExpectFailedRead;
using testing::ExpectRecord;
using testing::ExpectUntouched;
using testing::Sentinel;
using testing::TempDir;
using testing::WriteFile;

std::string Parameters(const std::string& version, const std::string& size,
                       const std::string& range = "5000 2500") {
  return "SCAN" + version + "\r\nline 2\r\nline 3\r\ncomment\r\n" + size + "\r\n" + range +
         "\r\n0 0\r\n";
}

// Six header bytes, then little-endian words.
std::string Data(std::initializer_list<unsigned> words) {
  std::string bytes = "HEADER";
  for (unsigned w : words) {
    // Low byte first: 40000 is 0x9C40 and becomes 40 9C. Only 16 bits of a word are kept, so
    // values must stay within 65535.
    bytes += static_cast<char>(w & 0xFF);
    bytes += static_cast<char>(w >> 8);
  }
  return bytes;
}

TEST(ScanParsers, SplitNumbersAtSingleBlanks) {
  struct Case {
    const char* text;
    std::int32_t z1, z2;      // StrToDInt
    std::int32_t t1, t2, t3;  // StrToTInt
  };
  // Every text goes through both splits, which differ in what ends a number. For "256 128 7" the
  // two-number split takes "128 7" as its second number and gets 0, while the three-number split
  // stops at the next blank and gets 128.
  const Case cases[] = {
      {"256 128", 256, 128, 256, 0, 0},  // three numbers need a blank after the second
      {"256 128 7", 256, 0, 256, 128, 7},
      {"1  2", 1, 2, 1, 0, 0},  // two blanks: only the two-number split reads on
      {"1  2 3", 1, 0, 1, 0, 0},
      {" 5 6", 0, 0, 0, 0, 0},  // a blank first: no number at all
      {"7", 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0},
      {"a 2 3", 0, 0, 0, 2, 3},
      {"12 x", 12, 0, 12, 0, 0},
      {"-4 9 1", -4, 0, -4, 9, 1},
      {"1\t2 3", 0, 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from 99 shows that the parsers write 0 for a number they cannot read, rather than
    // leaving the old value.
    std::int32_t z1 = 99, z2 = 99, t1 = 99, t2 = 99, t3 = 99;
    StrToDInt(c.text, z1, z2);
    EXPECT_EQ(z1, c.z1);
    EXPECT_EQ(z2, c.z2);
    StrToTInt(c.text, t1, t2, t3);
    EXPECT_EQ(t1, c.t1);
    EXPECT_EQ(t2, c.t2);
    EXPECT_EQ(t3, c.t3);
  }
}

TEST(ScanParsers, VersionFollowsTheFirstTab) {
  struct Case {
    const char* text;
    double version;
  };
  const Case cases[] = {
      {"SCAN\t2.0", 2.0},   {"SCAN\t1.99", 1.99},
      {"SCAN\t  1.5", 1.5}, {"SCAN\t2.0 ", 0.0},  // a blank after the number spoils it
      {"SCAN\tv2", 0.0},    {"SCAN\t", 0.0},
      {"a\t3\t4", 0.0},     {"SCAN 2.0", -1.0},  // no TAB: unchanged
      {"\t2.0", -1.0},                           // TAB first: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No case holds -1, so it tells "left unchanged" apart from "set to 0".
    double version = -1.0;
    GetVer(c.text, version);
    EXPECT_EQ(version, c.version);
  }
}

TEST(ScanReader, DerivesBothNamesAndReadsMirroredRows) {
  TempDir dir;
  WriteFile(dir / "img07.sca", Parameters("\t1.0", "3 2"));
  // The parameter file's name is the data file's name less its last character: img07b.dat belongs
  // to img07.sca.
  WriteFile(dir / "img07b.dat", Data({1, 2, 3, 0, 65535, 40000}));
  TSCA T;
  ASSERT_TRUE(Load_SCA(dir / "img07b", T));
  // Each row is reversed while the row order stays: 1 2 3 becomes 3 2 1, and 0 65535 40000 becomes
  // 40000 65535 0.
  ExpectRecord(T, {.columns = 3,
                   .rows = 2,
                   .samples = {3, 2, 1, 40000, 65535, 0},
                   .min = 0,
                   .max = 65535,
                   .xWert = "5.00 \xB5m",
                   .yWert = "2.50 \xB5m",
                   .zWert = "65535 a.u."});
}

TEST(ScanReader, ExtremesAreTrueWhenNoSampleIsZero) {
  TempDir dir;
  WriteFile(dir / "s.sca", Parameters("\t1.0", "2 1", "800 3"));
  WriteFile(dir / "s1.dat", Data({300, 500}));
  TSCA T;
  ASSERT_TRUE(Load_SCA(dir / "s1", T));
  // A minimum that started at 0 would stay there, as no sample is below it. The height text is the
  // difference, 500 - 300 = 200.
  EXPECT_EQ(T.Min, 300);
  EXPECT_EQ(T.Max, 500);
  EXPECT_EQ(T.ZWert, "200 a.u.");
  EXPECT_EQ(T.XWert, "800.00 nm");
  EXPECT_EQ(T.YWert, "3.00 nm");
}

TEST(ScanReader, VersionSelectsTheNumberLayout) {
  struct Case {
    const char* version;
    const char* size;
    const char* range;
    bool readable;
  };
  // From version 2.0 the lines hold three numbers, below it two. Under 1.99 the size "2 1 16"
  // fails because "1 16" is no number, which leaves 0 rows.
  const Case cases[] = {
      {"\t2.0", "2 1 16", "5000 2500 9", true},
      {"\t2.0", "2 1", "5000 2500 9", false},  // rows need a blank after them
      {"\t2.0", "2  1 16", "5000 2500 9", false},
      {"\t1.99", "2 1", "5000 2500", true},
      {"\t1.99", "2  1", "5000 2500", true},  // extra blanks skipped
      {"\t1.99", "2 1 16", "5000 2500", false},
      {" 2.0", "2 1", "5000 2500", true},    // no TAB: two-number layout
      {"\t2.0 ", "2 1", "5000 2500", true},  // not a number: version 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " / " + c.size);
    TempDir dir;
    WriteFile(dir / "v.sca", Parameters(c.version, c.size, c.range));
    WriteFile(dir / "vx.dat", Data({10, 20}));
    TSCA T;
    if (c.readable) {
      ASSERT_TRUE(Load_SCA(dir / "vx", T));
      EXPECT_EQ(T.SizeX, 2);
      EXPECT_EQ(T.SizeY, 1);
      EXPECT_EQ(T.XWert, "5.00 \xB5m");
      EXPECT_EQ(T.YWert, "2.50 \xB5m");
    } else {
      EXPECT_THROW(Load_SCA(dir / "vx", T), Error);
      EXPECT_EQ(T.SizeX, 0);
    }
  }
}

TEST(ScanReader, MissingParameterFileReturnsFalseAndLeavesRecord) {
  TempDir dir;
  // Only the data file exists. A missing parameter file is reported by the return value, whereas a
  // missing data file throws.
  WriteFile(dir / "onlyb.dat", Data({1}));
  TSCA T = Sentinel<TSCA>();
  EXPECT_FALSE(Load_SCA(dir / "onlyb", T));
  ExpectUntouched(T);
}

TEST(ScanBadInput, ThrowsClearErrorsAndLeavesTheRecord) {
  struct Case {
    const char* what;
    std::string parameters;
    std::string data;  // "no file" for none
    const char* message;
  };
  const std::string noFile = "no file";
  // The bytes needed are 6 + 2 x columns x rows: 14 for 2 x 2, 8 for 1 x 1. The 100000 x 100000
  // case expects the exact total, which does not fit in 32 bits.
  const Case cases[] = {
      {"missing data file", Parameters("\t1", "1 1"), noFile, "cannot open"},
      {"truncated data", Parameters("\t1", "2 2"), Data({1, 2, 3}), "2 x 2 samples need 14"},
      {"header only", Parameters("\t1", "1 1"), "HEADE", "samples need 8"},
      {"zero columns", Parameters("\t1", "0 5"), Data({1}), "positive number of columns"},
      {"negative rows", Parameters("\t1", "3 -2"), Data({1}), "line 5 \"3 -2\""},
      {"not a number", Parameters("\t1", "x 2"), Data({1}), "positive number of columns"},
      {"empty size line", Parameters("\t1", ""), Data({1}), "positive number of columns"},
      {"far larger than the file", Parameters("\t1", "100000 100000"), Data({1}),
       "100000 x 100000 samples need 20000000006"},
      {"ends before line 5", "SCAN\t1\r\n2\r\n3\r\n4\r\n", Data({1}), "ends before line 5"},
      {"ends before line 6", "SCAN\t1\r\n2\r\n3\r\n4\r\n1 1\r\n", Data({1}), "ends before line 6"},
      {"empty file", "", Data({1}), "ends before line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "bad.sca", c.parameters);
    // Without this write the data file is absent, which is a different case from an empty one.
    if (c.data != noFile) WriteFile(dir / "bad1.dat", c.data);
    ExpectFailedRead<TSCA>([&](TSCA& T) { Load_SCA(dir / "bad1", T); }, {c.message});
  }
}

TEST(ScanGenerator, WritesPairsTheReaderReadsBack) {
  TempDir dir;
  gen::SampleShape shape;
  shape.columns = 40;
  shape.rows = 30;
  // The generator takes the same kind of name as the reader, so its trailing "b" is dropped for
  // the .sca file.
  EXPECT_EQ(gen::GenerateScan(dir / "scan01b", shape), dir / "scan01b.dat");
  EXPECT_TRUE(testing::Exists(dir / "scan01.sca"));
  TSCA T;
  ASSERT_TRUE(Load_SCA(dir / "scan01b", T));
  EXPECT_EQ(T.SizeX, 40);
  EXPECT_EQ(T.SizeY, 30);
  EXPECT_TRUE(T.HoldsItsSizes());
  EXPECT_LT(T.Min, T.Max);
  // The ranges follow the sample counts at 20 nm each: 40 columns give 800 nm and 30 rows give 600
  // nm.
  EXPECT_EQ(T.XWert, "800.00 nm");
  EXPECT_EQ(T.YWert, "600.00 nm");
}

}  // namespace
}  // namespace rastelo
