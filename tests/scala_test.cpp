/*
 * Writes small SCALA images with a parameter file beside each and checks what Load_SCALA_Count and
 * Load_SCALA_Int make of them. The tests pass only the image path; the reader takes sizes and axis
 * texts from the .par file of the same base name, then decodes the samples. Count samples are two
 * 16-bit words in file column order, topography samples one signed big-endian word with the
 * columns mirrored. A missing parameter file gives false, while a bad or missing image or a bad
 * size throws; the tests check that the record survives. The last test loads the generator's
 * images.
 */
#include <gtest/gtest.h>

#include <string>

#include "heightmap/errors.h"
#include "readers/loadscala.h"
#include "recordchecks.h"
#include "testutil.h"
// The generators are not part of the core library; the round-trip test
// compiles the SCALA one in.
#include "tools/generators.h"

namespace rastelo {
namespace {

using testing::ExpectFailedRead;
using testing::ExpectRecord;
using testing::ExpectUntouched;
using testing::Sentinel;
using testing::TempDir;
using testing::WriteFile;

// The sizes go in unchecked, so the bad-input cases can ask for 0 or -1. The field sizes are
// fixed, which is why tests using this text expect " 500.0 nm" and " 250.0 nm".
std::string Parameters(int columns, int rows) {
  return "Image Size in X : " + std::to_string(columns) +
         "\nImage Size in Y : " + std::to_string(rows) + "\nField X Size in nm : 500.0 ;[nm]\n" +
         "Field Y Size in nm : 250.0 ;[nm]\n";
}

// Taking int lets callers write 0xFF without a narrowing error; the cast keeps the low eight bits.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

TEST(ScalaCount, CombinesTheTwoWordsWithWeight256AndKeepsColumnOrder) {
  TempDir dir;
  WriteFile(dir / "c.par", Parameters(3, 2));
  // Row 1: 0x0001 0x0002 -> 258, 0xFFFF 0xFFFF -> 16842495, 7.
  // Row 2: 1, 2, 3 in file order.
  WriteFile(dir / "c.tlf0", Bytes({0, 1, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 7,  //
                                   0, 0, 0, 1, 0,    0,    0,    2,    0, 0, 0, 3}));
  // The high word counts 256, not 65536: 1 * 256 + 2 = 258, where a plain 32-bit big-endian read
  // would give 65538. zWert is the range, 16842495 - 1.
  TSCALALong T;
  ASSERT_TRUE(Load_SCALA_Count(dir / "c.tlf0", T));
  ExpectRecord(T, {.columns = 3,
                   .rows = 2,
                   .samples = {258, 16842495, 7, 1, 2, 3},
                   .min = 1,
                   .max = 16842495,
                   .xWert = " 500.0 nm",
                   .yWert = " 250.0 nm",
                   .zWert = "16842494 a.u."});
}

TEST(ScalaTopography, ReadsSignedBigEndianRowsMirrored) {
  TempDir dir;
  WriteFile(dir / "t.par", Parameters(3, 2));
  // Row 1: FF FE -> -2, then 5, 7; row 2: 1, 2, 3 in file order.
  WriteFile(dir / "t.tf0", Bytes({0xFF, 0xFE, 0, 5, 0, 7, 0, 1, 0, 2, 0, 3}));
  TSCALAInt T;
  ASSERT_TRUE(Load_SCALA_Int(dir / "t.tf0", T));
  // Only the columns are mirrored, the rows keep their order: file row -2, 5, 7 becomes 7, 5, -2.
  ExpectRecord(T, {.columns = 3,
                   .rows = 2,
                   .samples = {7, 5, -2, 3, 2, 1},
                   .min = -2,
                   .max = 7,
                   .xWert = " 500.0 nm",
                   .yWert = " 250.0 nm",
                   .zWert = "0.03 nm"});  // 9 x 0.0037244
}

TEST(ScalaTopography, ExtremesAndZRangeAreTrue) {
  struct Case {
    std::string bytes;
    std::int16_t min, max;
    const char* zwert;
  };
  // The first case spans 4 units, 4 x 0.0037244 = 0.0149, printed as 0.01. The second spans 65535
  // units, which a 16-bit difference could not hold.
  const Case cases[] = {
      // All negative: the maximum is -1, not 0.
      {Bytes({0xFF, 0xFF, 0xFF, 0xFB}), -5, -1, "0.01 nm"},
      // The full range of 65535 units.
      {Bytes({0x80, 0x00, 0x7F, 0xFF}), -32768, 32767, "244.08 nm"},
      {Bytes({0, 4, 0, 4}), 4, 4, "0.00 nm"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "t.par", Parameters(2, 1));
    WriteFile(dir / "t.tb0", c.bytes);
    TSCALAInt T;
    ASSERT_TRUE(Load_SCALA_Int(dir / "t.tb0", T));
    EXPECT_EQ(T.Min, c.min);
    EXPECT_EQ(T.Max, c.max);
    EXPECT_EQ(T.ZWert, c.zwert);
  }
}

TEST(ScalaParameters, KeysAnywhereInTheLineWithValueAndUnitTexts) {
  TempDir dir;
  WriteFile(dir / "p.par",
            "; header\r\n"
            "Image Size in X : 9\r\n"  // overridden below
            "  Field X Size in nm  :   1.5e3  ;[nm]\r\n"
            "Field Y Size in nm: 250;  nm.\r\n"
            "Image Size in X : 2\r\n"
            "Image Size in Y:1");  // last line, no line end
  // Four bytes are exactly 2 x 1 samples. Had the first X size, 9, been kept, the image would be
  // too short and the load would throw.
  WriteFile(dir / "p.tf1", Bytes({0, 1, 0, 2}));
  TSCALAInt T;
  ASSERT_TRUE(Load_SCALA_Int(dir / "p.tf1", T));
  EXPECT_EQ(T.SizeX, 2);
  EXPECT_EQ(T.SizeY, 1);
  // Runs of blanks become one blank; the character after ";" and the last
  // character of the line are dropped.
  EXPECT_EQ(T.XWert, " 1.5e3 nm");
  // Of ";  nm." the first blank and the full stop go, leaving " nm" to follow " 250".
  EXPECT_EQ(T.YWert, " 250 nm");
}

TEST(ScalaParameters, UnitWithoutClosingCharacterLosesItsLastLetterAndMissingFieldKeepsCaller) {
  TempDir dir;
  WriteFile(dir / "p.par",
            "Image Size in X : 1\nImage Size in Y : 1\nField X Size in nm : 8; nm\n");
  // One count sample of 1. In the text after ";" above, " nm", both the blank and the m are
  // dropped, so only "n" joins " 8".
  WriteFile(dir / "p.tlf2", Bytes({0, 0, 0, 1}));
  TSCALALong T;
  T.YWert = "caller Y";
  ASSERT_TRUE(Load_SCALA_Count(dir / "p.tlf2", T));
  EXPECT_EQ(T.XWert, " 8n");
  EXPECT_EQ(T.YWert, "caller Y");
}

TEST(ScalaParameters, ParameterFileIsFolderPlusBaseNamePlusPar) {
  TempDir dir;
  // Dots in the folder and in the base name must not count as the extension: only the last one,
  // .tb1, gives way to .par.
  std::filesystem::create_directory(dir / "a.b");
  WriteFile(dir / "a.b/scan.v2.par", Parameters(1, 1));
  WriteFile(dir / "a.b/scan.v2.tb1", Bytes({0, 1}));
  TSCALAInt T;
  EXPECT_TRUE(Load_SCALA_Int(dir / "a.b/scan.v2.tb1", T));
  EXPECT_EQ(T(1, 1), 1);
}

TEST(ScalaParameters, MissingParameterFileReturnsFalseAndLeavesRecord) {
  TempDir dir;
  // Both images exist and are complete, so false can only come from the parameter file. A missing
  // image throws instead.
  WriteFile(dir / "x.tf0", Bytes({0, 1}));
  WriteFile(dir / "x.tlf0", Bytes({0, 0, 0, 1}));
  auto word = Sentinel<TSCALAInt>();
  EXPECT_FALSE(Load_SCALA_Int(dir / "x.tf0", word));
  ExpectUntouched(word);
  auto count = Sentinel<TSCALALong>();
  EXPECT_FALSE(Load_SCALA_Count(dir / "x.tlf0", count));
  ExpectUntouched(count);
}

TEST(ScalaBadInput, ThrowsClearErrorsAndLeavesTheRecord) {
  enum Names { kParameterFile, kImageFile, kOffendingText };
  struct Case {
    const char* what;
    std::string parameters;
    std::string image;  // for a count image; the topography image gets half
    const char* message;
    Names names;  // what else the message must name
  };
  // A marker for writing no image at all, distinct from "", which writes an image of zero bytes.
  const std::string noFile = "no file";
  // Sixteen bytes are more than the small sizes below need, so those cases fail on their
  // parameters and not on the length.
  const std::string zeros(16, '\0');
  const Case cases[] = {
      {"missing image", Parameters(1, 1), noFile, "cannot open", kImageFile},
      {"truncated image", Parameters(2, 2), std::string(15, '\0'), "2 x 2 samples need",
       kImageFile},
      {"empty image", Parameters(1, 1), "", "1 x 1 samples need", kImageFile},
      {"zero columns", Parameters(0, 2), zeros, "0 x 2 is not positive", kParameterFile},
      {"negative rows", Parameters(2, -1), zeros, "2 x -1 is not positive", kParameterFile},
      {"far larger than the file", Parameters(100000, 100000), zeros,
       "100000 x 100000 samples need", kImageFile},
      {"no size keys", "Field X Size in nm : 1 ;[nm]\n", zeros, "is missing", kParameterFile},
      {"no Y size", "Image Size in X : 2\n", zeros, "is missing", kParameterFile},
      {"text after the size", "Image Size in X : 2 px\nImage Size in Y : 1\n", zeros,
       "\" 2 px\" is an invalid integer", kOffendingText},
      {"no value", "Image Size in Y :\nImage Size in X : 1\n", zeros, "\"\" is an invalid integer",
       kOffendingText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "b.par", c.parameters);
    if (c.image != noFile) {
      WriteFile(dir / "b.tlf0", c.image);
      // Topography samples are half as wide. The truncated case thus leaves 7 of 8 bytes here and
      // 15 of 16 for the count image.
      WriteFile(dir / "b.tf0", c.image.substr(0, c.image.size() / 2));
    }
    const std::string countError = ExpectFailedRead<TSCALALong>(
        [&](TSCALALong& count) { Load_SCALA_Count(dir / "b.tlf0", count); }, {c.message});
    const std::string wordError = ExpectFailedRead<TSCALAInt>(
        [&](TSCALAInt& word) { Load_SCALA_Int(dir / "b.tf0", word); }, {c.message});
    // A conversion error quotes the offending text, so no file name is looked for in those cases.
    if (c.names != kOffendingText) {
      EXPECT_NE(countError.find(c.names == kImageFile ? "b.tlf0" : "b.par"), std::string::npos);
      EXPECT_NE(wordError.find(c.names == kImageFile ? "b.tf0" : "b.par"), std::string::npos);
    }
  }
}

TEST(ScalaGenerator, WritesImagesTheReadersReadBack) {
  TempDir dir;
  gen::SampleShape shape;
  shape.columns = 64;
  shape.rows = 48;
  TSCALAInt topography;
  // The generator returns the image's path and must also have written the parameters where the
  // reader looks for them.
  ASSERT_TRUE(Load_SCALA_Int(gen::GenerateScalaTopography(dir / "m", shape), topography));
  EXPECT_EQ(topography.SizeX, 64);
  EXPECT_EQ(topography.SizeY, 48);
  EXPECT_TRUE(topography.HoldsItsSizes());
  EXPECT_LT(topography.Min, topography.Max);
  // 64 columns over 160 nm and 48 rows over 120 nm are both 2.5 nm a step. The six decimals show
  // that the reader passes the number's text on unrounded.
  EXPECT_EQ(topography.XWert, " 160.000000 nm");
  EXPECT_EQ(topography.YWert, " 120.000000 nm");

  TSCALALong count;
  ASSERT_TRUE(Load_SCALA_Count(gen::GenerateScalaCount(dir / "m", shape), count));
  EXPECT_EQ(count.SizeX, 64);
  EXPECT_GE(count.Min, 0);
  EXPECT_LT(count.Min, count.Max);
  EXPECT_LE(count.Max, 50000);
}

}  // namespace
}  // namespace rastelo
