// Load_STP on files of our own writers and of other origin, and on broken
// files, which must fail cleanly and leave the record as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "expecterror.h"
#include "heightmap/endian.h"
#include "heightmap/errors.h"
#include "heightmap/loadstp.h"
#include "heightmap/savestp.h"
#include "testutil.h"
#include "tools/generators.h"

namespace rastelo {
namespace {

using testing::ExpectError;
using testing::TempDir;
using testing::WriteFile;

// Stores the samples in exactly the given order, little-endian on any machine. The reversal of
// rows in STP files is left to the caller, so the input must already be in file order.
template <typename T>
std::string Bytes(const std::vector<T>& samples) {
  // Sized up front because StoreLE writes into existing bytes; with no samples the loop never
  // touches the empty string.
  std::string bytes(samples.size() * sizeof(T), '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) StoreLE<T>(&bytes[i * sizeof(T)], samples[i]);
  return bytes;
}

// Joins header lines; a line "SIZE" becomes "Image header size: N" with N
// the length of the joined header (three digits).
std::string HeaderText(const std::vector<std::string>& lines, std::string_view end = "\r\n") {
  std::string header;
  for (const auto& line : lines)
    header += (line == "SIZE" ? "Image header size: 000" : line) + std::string(end);
  // The placeholder already has three digits, so putting the length in does not change the length.
  // This holds for headers of 100 to 999 bytes. The number starts 19 characters into the line, and
  // a header without a SIZE line stays as joined.
  auto at = header.find("Image header size: 000");
  if (at != std::string::npos) header.replace(at + 19, 3, std::to_string(header.size()));
  return header;
}

// A minimal header of another program's style, for a 3 x 2 image.
std::vector<std::string> PlainHeader(const std::string& type) {
  return {"WSxM file copyright Nanotec Electronica",
          "SxM Image file",
          "SIZE",
          "[General Info]",
          "    Image Data Type: " + type,
          "    Number of columns: 3",
          "    Number of rows: 2",
          "    X Amplitude: 1 nm",
          "    Y Amplitude: 2 nm",
          "    Z Amplitude: 3 a.u.",
          "[Header end]"};
}

// A plain vector in record order, row 1 from column 1 on, to compare with literal lists.
std::vector<double> Values(const TSTPDouble& t) {
  return {t.Data.begin(), t.Data.end()};
}

// Samples of a 3 x 2 image in file order: row 1 reversed, then row 2.
const std::vector<double> kFileOrder = {3, 2, 1, -6, 5, 4};

// Expects kFileOrder after the reader has turned each row round: 3, 2, 1 becomes row 1 = 1, 2, 3
// and -6, 5, 4 becomes row 2 = 4, 5, -6. Indices are row first, then column, both from 1. A failed
// ASSERT leaves only this helper; the calling test goes on.
void ExpectSmallGrid(const TSTPDouble& t) {
  ASSERT_EQ(t.SizeX, 3);
  ASSERT_EQ(t.SizeY, 2);
  ASSERT_TRUE(t.HoldsItsSizes());
  EXPECT_EQ(t(1, 1), 1);
  EXPECT_EQ(t(1, 3), 3);
  EXPECT_EQ(t(2, 1), 4);
  EXPECT_EQ(t(2, 3), -6);
  EXPECT_EQ(t.Min, -6);
  EXPECT_EQ(t.Max, 5);
}

TEST(StpReader, ReadsBackTheDoubleWriter) {
  TempDir dir;
  TSTPDouble written;
  written.Resize(4, 3);
  for (std::size_t i = 0; i < written.Data.size(); ++i) written.Data[i] = 1.5e-7 * i / 11.0;
  written.XWert = "1E-5";
  written.YWert = "5E-6";
  written.Min = 0;
  written.Max = 1.5e-7;
  SaveSTP_Double(dir / "d.stp", written);

  TSTPDouble t;
  ASSERT_TRUE(Load_STP(dir / "d.stp", t));
  EXPECT_EQ(t.SizeX, 4);
  EXPECT_EQ(t.SizeY, 3);
  EXPECT_EQ(t.Data, written.Data);
  EXPECT_EQ(t.XWert, " 1e-05 m");
  EXPECT_EQ(t.YWert, " 5e-06 m");
  EXPECT_EQ(t.ZWert, "150.00 nm");  // the range of the samples
  EXPECT_EQ(t.Min, 0);
  EXPECT_EQ(t.Max, written.Data.back());
}

TEST(StpReader, ReadsBackTheIntegerWriters) {
  TempDir dir;
  TSTPWord word;
  word.Resize(3, 2);
  word.Data = {-1, -2, -300, -4, -32768, -6};
  word.XWert = word.YWert = "500 nm";
  word.ZWert = "120 nm";
  SaveSTP_Word(dir / "w.stp", word);
  TSTPLong counts;
  counts.Resize(2, 2);
  // All four counts fit 16 bits, 32767 being the largest that does, so SaveSTP_Long stores
  // integers here and not doubles.
  counts.Data = {0, 32767, 12, 7};
  counts.ZWert = "32767 a.u.";
  SaveSTP_Long(dir / "l.stp", counts);

  TSTPDouble t;
  ASSERT_TRUE(Load_STP(dir / "w.stp", t));
  EXPECT_EQ(t.ZWert, " 120 nm");
  EXPECT_EQ(t.XWert, " 500 nm");
  // The writer reverses each row and the reader reverses it back, so the values return in record
  // order.
  EXPECT_EQ(Values(t), std::vector<double>({-1, -2, -300, -4, -32768, -6}));
  EXPECT_EQ(t.Max, -1);  // the true extremes, also when all are negative
  EXPECT_EQ(t.Min, -32768);

  ASSERT_TRUE(Load_STP(dir / "l.stp", t));
  EXPECT_EQ(Values(t), std::vector<double>({0, 32767, 12, 7}));
  EXPECT_EQ(t.ZWert, " 32767 a.u.");
  EXPECT_EQ(t.Max, 32767);
  EXPECT_EQ(t.Min, 0);
}

TEST(StpReader, ReadsTheGeneratedSample) {
  TempDir dir;
  gen::SampleShape shape;
  shape.columns = 64;
  shape.rows = 48;
  const std::string path = gen::GenerateStp(dir / "hill", shape);
  EXPECT_EQ(path, dir / "hill.stp");
  TSTPDouble t;
  ASSERT_TRUE(Load_STP(path, t));
  EXPECT_EQ(t.SizeX, 64);
  EXPECT_EQ(t.SizeY, 48);
  EXPECT_EQ(t.XWert, " 2.5e-06 m");
  EXPECT_GT(t.Max, t.Min);
  EXPECT_GT(t.Min, 0);
  EXPECT_LT(t.Max, 1e-6);  // heights in metres, a hill of some 150 nm
  EXPECT_EQ(t.ZWert.substr(t.ZWert.size() - 3), " nm");
}

// Rows that straddle the blocks in which samples are written and read come
// back whole.
TEST(StpReader, WideImagesRoundTripAcrossBlocks) {
  TempDir dir;
  TSTPWord word;
  // A row is 20014 bytes here and 24008 in the double image below. Neither is a multiple of a
  // usual block size, so block borders fall inside rows.
  word.Resize(10007, 7);
  // 7919 is odd, so i * 7919 runs through all 65536 remainders before repeating, and 70049 samples
  // are enough for that. The subtraction wraps in unsigned arithmetic, but the cast keeps the low
  // 16 bits: i = 0 gives -32768. Both extremes expected below therefore occur.
  for (std::size_t i = 0; i < word.Data.size(); ++i)
    word.Data[i] = static_cast<std::int16_t>(i * 7919 % 65536 - 32768);
  SaveSTP_Word(dir / "w.stp", word);
  TSTPDouble real;
  real.Resize(3001, 5);
  for (std::size_t i = 0; i < real.Data.size(); ++i) real.Data[i] = std::sin(i * 0.37);
  real.XWert = real.YWert = "1E-6";
  SaveSTP_Double(dir / "d.stp", real);

  TSTPDouble t;
  ASSERT_TRUE(Load_STP(dir / "w.stp", t));
  ASSERT_EQ(t.Data.size(), word.Data.size());
  EXPECT_TRUE(std::equal(t.Data.begin(), t.Data.end(), word.Data.begin()));
  EXPECT_EQ(t.Min, -32768);
  EXPECT_EQ(t.Max, 32767);
  ASSERT_TRUE(Load_STP(dir / "d.stp", t));
  EXPECT_EQ(t.Data, real.Data);
}

// Keys with text around them, blank runs, rows before columns, single
// precision, and line ends of every kind.
TEST(StpReader, ReadsHeadersOfOtherOrigin) {
  TempDir dir;
  const std::vector<std::string> lines = {"WSxM file copyright Nanotec Electronica",
                                          "SxM Image file",
                                          "SIZE",
                                          "[Control]",
                                          "  X Amplitude (scan): 3 \xB5m",
                                          "Y Amplitude:   4    nm  ",
                                          "\tNumber of rows: 2",
                                          "Number of columns:3",
                                          "Image Data Type: Float (32 bit)",
                                          "  Z Amplitude:  7 V",
                                          "[Header end]"};
  // A lone CR must also end a line. The stated header size tells where the samples start, so no
  // line end has to be interpreted there.
  for (std::string end : {"\r\n", "\n", "\r"}) {
    const std::string path = dir / "o.stp";
    // Float holds these small whole numbers exactly, so the grid can be compared without a
    // tolerance.
    WriteFile(path, HeaderText(lines, end) +
                        Bytes(std::vector<float>(kFileOrder.begin(), kFileOrder.end())));
    TSTPDouble t;
    ASSERT_TRUE(Load_STP(path, t));
    ExpectSmallGrid(t);
    EXPECT_EQ(t.XWert, " 3 \xB5m");
    // A run of blanks shrinks to one but is not trimmed: the two blanks at the line's end leave
    // one behind.
    EXPECT_EQ(t.YWert, " 4 nm ");
    EXPECT_EQ(t.ZWert, " 7 V");
  }
}

// The type is found as a word inside the text, in upper or lower case. When two words occur,
// integer wins over double and float wins over double, as the last two cases show, so the order of
// the reader's tests matters.
TEST(StpReader, DataTypeDecidesTheSampleWidth) {
  struct Case {
    const char* type;
    int width;
  } cases[] = {{"integer", 2}, {"Float", 4},          {"FLOAT", 4},          {"double", 8},
               {"Double", 8},  {"integer double", 2}, {"float or double", 4}};
  TempDir dir;
  for (const Case& c : cases) {
    std::string data;
    // A reader choosing another width would find too few bytes or other values, so the grid check
    // settles the width.
    if (c.width == 2) data = Bytes(std::vector<std::int16_t>(kFileOrder.begin(), kFileOrder.end()));
    if (c.width == 4) data = Bytes(std::vector<float>(kFileOrder.begin(), kFileOrder.end()));
    if (c.width == 8) data = Bytes(kFileOrder);
    WriteFile(dir / "t.stp", HeaderText(PlainHeader(c.type)) + data);
    TSTPDouble t;
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(Load_STP(dir / "t.stp", t));
    ExpectSmallGrid(t);
  }
}

// The samples start at the stated header size; nothing after "[Header end]"
// is taken for a key, not even text that looks like one.
TEST(StpReader, SamplesStartAtTheStatedHeaderSize) {
  TempDir dir;
  std::string header = HeaderText(PlainHeader("double"));
  header.replace(header.find("Image header size: ") + 19, 3, "1021");
  header += "Number of columns: 99\r\nImage Data Type: integer\r\nZ Amplitude: 1 m\r\n";
  header.resize(1021, ' ');
  WriteFile(dir / "h.stp", header + Bytes(kFileOrder));
  TSTPDouble t;
  ASSERT_TRUE(Load_STP(dir / "h.stp", t));
  ExpectSmallGrid(t);
  EXPECT_EQ(t.ZWert, " 3 a.u.");

  // Without an end line the header ends at the stated size, even when the
  // sample bytes read like a header line.
  auto lines = PlainHeader("integer");
  lines.pop_back();
  lines[5] = "Number of columns: 12";
  lines[6] = "Number of rows: 1";
  const std::string samples = "\nNumber of rows: 7\r\n    ";
  WriteFile(dir / "s.stp", HeaderText(lines) + samples);
  ASSERT_TRUE(Load_STP(dir / "s.stp", t));
  EXPECT_EQ(t.SizeY, 1);
  EXPECT_EQ(t(1, 12), LoadLE<std::int16_t>(samples.data()));

  // Nor are long sample blocks without any line-end byte scanned as a line.
  lines[5] = "Number of columns: 40000";
  WriteFile(dir / "l.stp", HeaderText(lines) + std::string(80000, '\x01'));
  ASSERT_TRUE(Load_STP(dir / "l.stp", t));
  EXPECT_EQ(t.SizeX, 40000);
  EXPECT_EQ(t.Max, 0x0101);
}

TEST(StpReader, WithoutHeaderSizeSamplesFollowTheEndLine) {
  TempDir dir;
  auto lines = PlainHeader("integer");
  // Removes the header size, leaving the end line as the only mark of where the samples begin.
  lines.erase(lines.begin() + 2);
  // The first sample starts with the byte 0x0A, which must not be taken for
  // part of the line end.
  std::vector<double> order = kFileOrder;
  // As a little-endian word, 10 is 0A 00. Skipping that 0A as a line end would shift all samples
  // by one byte.
  order[0] = 10;
  // A lone CR is not tried: followed by this 0A it would look just like CR LF.
  for (std::string end : {"\r\n", "\n"}) {
    WriteFile(dir / "n.stp", HeaderText(lines, end) +
                                 Bytes(std::vector<std::int16_t>(order.begin(), order.end())));
    TSTPDouble t;
    ASSERT_TRUE(Load_STP(dir / "n.stp", t));
    EXPECT_EQ(t(1, 3), 10);
    EXPECT_EQ(t(2, 3), -6);
  }
}

TEST(StpReader, OnlyAZAmplitudeOfALengthBecomesAUnitText) {
  struct Case {
    const char* z;
    const char* expected;
  } cases[] = {
      {"Z Amplitude: 1 m", "11000000.00 \xB5m"},  // range 5 - (-6) metres
      {"Z Amplitude:1 m", "11000000.00 \xB5m"},
      {"Z Amplitude:   1   m  ", "11000000.00 \xB5m"},
      // A Z amplitude that is a length states the unit of the samples, as
      // WSxM writes them: the samples are read in metres, and the text is
      // their range.
      {"Z Amplitude: 21 mV", " 21 mV"},
      {"Z Amplitude: 1 mm", "11000.00 \xB5m"},
      {"Z Amplitude: 0.1 m", "11000000.00 \xB5m"},
      {"Z Amplitude: 11 nm", "11.00 nm"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    auto lines = PlainHeader("double");
    lines[9] = c.z;
    WriteFile(dir / "z.stp", HeaderText(lines) + Bytes(kFileOrder));
    TSTPDouble t;
    ASSERT_TRUE(Load_STP(dir / "z.stp", t));
    EXPECT_EQ(t.ZWert, c.expected) << c.z;
  }
}

TEST(StpReader, MissingAmplitudesKeepTheRecordsTexts) {
  TempDir dir;
  auto lines = PlainHeader("double");
  // Takes out indices 7 to 9, the three amplitudes; the end line stays.
  lines.erase(lines.begin() + 7, lines.begin() + 10);
  WriteFile(dir / "m.stp", HeaderText(lines) + Bytes(kFileOrder));
  TSTPDouble t;
  t.XWert = "x";
  t.YWert = "y";
  t.ZWert = "z";
  ASSERT_TRUE(Load_STP(dir / "m.stp", t));
  ExpectSmallGrid(t);
  EXPECT_EQ(t.XWert, "x");
  EXPECT_EQ(t.YWert, "y");
  EXPECT_EQ(t.ZWert, "z");
}

TEST(StpReader, ExtremesSkipNotANumberAndAreZeroWithoutSamples) {
  TempDir dir;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The file begins with a NaN. Comparisons with NaN are false, so extremes seeded from the first
  // sample would never move away from it.
  WriteFile(dir / "n.stp",
            HeaderText(PlainHeader("double")) + Bytes<double>({nan, -2, 1, nan, 7, 3}));
  TSTPDouble t;
  ASSERT_TRUE(Load_STP(dir / "n.stp", t));
  EXPECT_TRUE(std::isnan(t(1, 3)));
  EXPECT_EQ(t.Min, -2);
  EXPECT_EQ(t.Max, 7);

  auto lines = PlainHeader("double");
  // No columns means no samples, whatever the row count; 20 rows still pass, unlike the two
  // thousand million refused further down.
  lines[5] = "Number of columns: 0";
  lines[6] = "Number of rows: 20";
  WriteFile(dir / "e.stp", HeaderText(lines));
  // Values other than 0 show that the load sets the extremes even without samples.
  t.Min = t.Max = 42;
  ASSERT_TRUE(Load_STP(dir / "e.stp", t));
  EXPECT_EQ(t.SizeX, 0);
  EXPECT_EQ(t.SizeY, 20);
  EXPECT_TRUE(t.HoldsItsSizes());
  EXPECT_EQ(t.Min, 0);
  EXPECT_EQ(t.Max, 0);
}

// A file of heights in metres ("Z Amplitude: 1 m") gets its height range as
// Z text from its finite samples: infinities are holes, as in the viewer and
// the maps, and do not make the range "+Inf".
TEST(StpReader, MetreHeightRangeComesFromTheFiniteSamples) {
  TempDir dir;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> samples;  // 3 x 2, in file order
    const char* zText;
  } cases[] = {
      {"finite", {1e-9, 3e-9, 2e-9, 1e-9, 1e-9, 1e-9}, "2.00 nm"},
      {"+Inf and -Inf", {1e-9, inf, 3e-9, -inf, nan, 2e-9}, "2.00 nm"},
      {"nothing finite", {inf, -inf, nan, inf, inf, -inf}, "0.00 pm"},
  };
  auto lines = PlainHeader("double");
  lines[9] = "    Z Amplitude: 1 m";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "h.stp", HeaderText(lines) + Bytes<double>(c.samples));
    TSTPDouble t;
    ASSERT_TRUE(Load_STP(dir / "h.stp", t));
    EXPECT_EQ(t.ZWert, c.zText);
  }
}

TEST(StpReader, UnopenableFilesReturnFalseAndLeaveTheRecord) {
  TempDir dir;
  TSTPDouble t;
  t.Resize(1, 1);
  t.Data[0] = 5;
  t.XWert = "kept";
  EXPECT_FALSE(Load_STP(dir / "missing.stp", t));
  // Linux lets a directory be opened for reading and fails only when bytes are read, so this is a
  // case of its own beside the missing file.
  EXPECT_FALSE(Load_STP(dir.path().string(), t));
  EXPECT_EQ(t.XWert, "kept");
  EXPECT_EQ(Values(t), std::vector<double>{5});
}

// Every broken file gives an error naming the problem, and the record is
// exactly as it was.
TEST(StpReader, BrokenFilesFailAndLeaveTheRecord) {
  const std::string samples = Bytes(kFileOrder);
  // A plain double header with some lines changed.
  auto header = [](auto change) {
    auto lines = PlainHeader("double");
    change(lines);
    return HeaderText(lines);
  };
  using Lines = std::vector<std::string>;
  // The inner lambda copies index, since it runs after the outer one has returned; the same goes
  // for line in set.
  auto drop = [](std::size_t index) { return [=](Lines& l) { l.erase(l.begin() + index); }; };
  auto set = [](std::size_t index, std::string line) { return [=](Lines& l) { l[index] = line; }; };
  struct Case {
    const char* name;
    std::string file;
    std::string message;  // the whole message of a conversion error, else a part
    bool conversion;
  } cases[] = {
      {"no data type", header(drop(4)) + samples, "no image data type", false},
      {"unknown data type", header(set(4, "Image Data Type: real")) + samples, "real\"", false},
      {"no columns", header(drop(5)) + samples, "no number of columns", false},
      {"no rows", header(drop(6)) + samples, "no number of rows", false},
      {"negative rows", header(set(6, "Number of rows: -2")) + samples, "negative", false},
      {"negative header size", header(set(2, "Image header size: -5")) + samples, "negative",
       false},
      {"no header size, no end line", header([](Lines& l) {
                                        // Index 10 must go first. Erasing index 2 before it would
                                        // leave ten lines, and index 10 would then be past the
                                        // last one.
                                        l.erase(l.begin() + 10);
                                        l.erase(l.begin() + 2);
                                      }) + samples,
       "no image header size", false},
      {"short data block", HeaderText(PlainHeader("double")) + samples.substr(0, 47), "file ends",
       false},
      {"header size past the end", header(set(2, "Image header size: 900")) + samples, "file ends",
       false},
      {"huge columns", header(set(5, "Number of columns: 2147483647")) + samples, "file ends",
       false},
      {"huge columns and rows", header([](Lines& l) {
                                  // The two sizes times eight bytes exceed even 64 bits, so the
                                  // check against the file's length has to withstand overflow.
                                  l[5] = "Number of columns: 2147483647";
                                  l[6] = "Number of rows: 2147483647";
                                }) + samples,
       "file ends", false},
      {"no columns but rows beyond the file", header([](Lines& l) {
                                                // With no columns the sample block needs 0 bytes and
                                                // cannot run past the file's end, so the row count
                                                // needs a limit of its own.
                                                l[5] = "Number of columns: 0";
                                                l[6] = "Number of rows: 2000000000";
                                              }) + samples,
       "larger than the file", false},
      {"trailing blank", header(set(5, "Number of columns: 3 ")) + samples,
       "\" 3 \" is an invalid integer", true},
      {"size not a number", header(set(2, "Image header size: big")) + samples,
       "\" big\" is an invalid integer", true},
      {"too large", header(set(6, "Number of rows: 99999999999")) + samples,
       "\" 99999999999\" is an invalid integer", true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "b.stp", c.file);
    TSTPDouble t;
    // The old record differs from the file in size, values and texts, so a field assigned before
    // the failure would show.
    t.Resize(2, 1);
    t.Data = {8, 9};
    t.Min = 8;
    t.Max = 9;
    t.XWert = t.YWert = t.ZWert = "old";
    const auto load = [&] { Load_STP(dir / "b.stp", t); };
    // A conversion error's message is compared whole and names no file; the others must contain
    // both their reason and b.stp.
    if (c.conversion)
      EXPECT_EQ(ExpectError<ConvertError>(load), c.message);
    else  // an error about the file, not about a number in it
      ExpectError<Error, ConvertError>(load, {c.message, "b.stp"});
    EXPECT_EQ(t.SizeX, 2);
    EXPECT_EQ(t.SizeY, 1);
    EXPECT_EQ(Values(t), std::vector<double>({8, 9}));
    EXPECT_EQ(t.Min, 8);
    EXPECT_EQ(t.Max, 9);
    EXPECT_EQ(t.XWert, "old");
    EXPECT_EQ(t.ZWert, "old");
  }
}

}  // namespace
}  // namespace rastelo

namespace rastelo {
namespace {
using testing::ReadFile;

// WSxM states double and float samples in the unit of their Z amplitude:
// they are read in metres, each divided once by the exact power of ten, and
// every "Key: value" line comes with its section. Integer samples keep their
// raw values, with the step their Z amplitude gives over their range.
TEST(StpReader, WsxmFilesOfLengthsReadInMetresWithTheirWholeHeader) {
  struct Case {
    const char* type;
    const char* z;
    double divisor;  // samples in metres = samples as stored / divisor
  } cases[] = {{"double", "11 nm", 1e9},       {"Float", "11 nm", 1e9},
               {"double", "0.011 \xB5m", 1e6}, {"double", "0.011 \xC2\xB5m", 1e6},
               {"double", "110 \xC5", 1e10},   {"double", "1 m", 1},
               {"double", "11 m", 1}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.z);
    auto lines = PlainHeader(c.type);
    lines[9] = std::string("    Z Amplitude: ") + c.z;
    lines.insert(lines.end() - 1,
                 {"[Head Settings]", "    Set Point: 1.5 nA", "    Acquisition time: 12:30:05"});
    const std::string samples =
        std::string(c.type) == "Float"
            ? Bytes(std::vector<float>(kFileOrder.begin(), kFileOrder.end()))
            : Bytes(kFileOrder);
    WriteFile(dir / "w.stp", HeaderText(lines) + samples);
    TSTPDouble t;
    HeaderValues fields;
    ASSERT_TRUE(Load_STP(dir / "w.stp", t, nullptr, &fields));
    EXPECT_EQ(t(1, 1), 1 / c.divisor);
    EXPECT_EQ(t(2, 3), -6 / c.divisor);
    EXPECT_EQ(t.Min, -6 / c.divisor);
    EXPECT_EQ(t.Max, 5 / c.divisor);
    EXPECT_EQ(t.ZStep, 1);
    auto value = [&](std::string_view name) {
      for (const HeaderValue& f : fields)
        if (f.name == name) return std::get<std::string>(f.value);
      return std::string("(missing)");
    };
    EXPECT_EQ(value("Head Settings/Set Point"), "1.5 nA");
    EXPECT_EQ(value("Head Settings/Acquisition time"), "12:30:05");  // colons in a value
    EXPECT_EQ(value("General Info/Number of rows"), "2");
  }
  // Integers with a length: raw values, a step of the amplitude over their range.
  auto lines = PlainHeader("integer");
  lines[9] = "    Z Amplitude: 22 nm";
  WriteFile(dir / "i.stp", HeaderText(lines) + Bytes(std::vector<std::int16_t>(kFileOrder.begin(),
                                                                               kFileOrder.end())));
  TSTPDouble t;
  ASSERT_TRUE(Load_STP(dir / "i.stp", t));
  ExpectSmallGrid(t);
  EXPECT_EQ(t.ZStep, 22e-9 / 11);
  // No length, no scale.
  ASSERT_TRUE(Load_STP(dir / "w.stp", t));
  lines[9] = "    Z Amplitude: 11 a.u.";
  WriteFile(dir / "a.stp", HeaderText(lines) + Bytes(std::vector<std::int16_t>(kFileOrder.begin(),
                                                                               kFileOrder.end())));
  ASSERT_TRUE(Load_STP(dir / "a.stp", t));
  EXPECT_EQ(t.ZStep, 0);
}

// A finite range beyond single precision is captioned as a number, not Inf.
TEST(StpReader, HugeFiniteRangesAreNoInfinity) {
  TempDir dir;
  auto lines = PlainHeader("double");
  lines[9] = "    Z Amplitude: 1 m";
  WriteFile(dir / "h.stp", HeaderText(lines) + Bytes<double>({0, 1e291, 0, 0, 0, 0}));
  TSTPDouble t;
  ASSERT_TRUE(Load_STP(dir / "h.stp", t));
  EXPECT_EQ(t.ZWert, "1.00e+291 m");
  SaveSTP_Double(dir / "again.stp", [&] {
    TSTPDouble r = t;
    r.XWert = r.YWert = "1E-6";
    return r;
  }());
  std::string again = ReadFile(dir / "again.stp");
  again.resize(again.find("[Header end]"));  // the header alone
  EXPECT_NE(again.find("Maximum: 1e+291 m\r\n"), std::string::npos);
  EXPECT_EQ(again.find("+Inf"), std::string::npos) << again;  // "[General Info]" has "Inf"
}

}  // namespace
}  // namespace rastelo
