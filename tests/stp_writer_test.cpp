// The three STP writers: byte-exact headers, padding, sample layout, and that
// a failed write never leaves or destroys a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "expecterror.h"
#include "heightmap/errors.h"
#include "heightmap/loadstp.h"
#include "heightmap/savestp.h"
#include "heightmap/texttable.h"
#include "testutil.h"

namespace rastelo {
namespace {

using testing::Exists;
using testing::ExpectError;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The CR LF belongs to the mark, because the stated header size counts it.
constexpr std::string_view kHeaderEnd = "[Header end]\r\n";

// The 19 lines of a header joined with CR LF.
std::string Header(const std::vector<std::string>& lines) {
  std::string header;
  for (const auto& line : lines) header += line + "\r\n";
  return header;
}

// Cuts just after the end line, so sample bytes are never treated as text. Without an end line the
// result is empty and the callers' checks fail.
std::string HeaderOf(const std::string& file) {
  auto end = file.find(kHeaderEnd);
  return end == std::string::npos ? std::string() : file.substr(0, end + kHeaderEnd.size());
}

// The lines come without their CR LF, so a line's length in the file is size() + 2. Text after the
// last CR LF is dropped.
std::vector<std::string> LinesOf(const std::string& header) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = header.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(header.substr(start, end - start));
  return lines;
}

// The samples are in record order, row 1 from column 1 on, and must not number more than columns
// times rows, since the copy does not check. Texts and extremes are not set here.
template <typename T>
THeightMap<T> Grid(std::int32_t columns, std::int32_t rows, const std::vector<T>& samples) {
  THeightMap<T> record;
  record.Resize(columns, rows);
  std::copy(samples.begin(), samples.end(), record.Data.begin());
  return record;
}

TEST(StpWriter, DoubleWorkedExample) {
  TempDir dir;
  TSTPDouble record;
  record.Resize(256, 128);
  for (std::size_t i = 0; i < record.Data.size(); ++i)
    record.Data[i] = static_cast<double>(i) * 1e-12;
  record.XWert = "1E-5";
  record.YWert = "5E-6";
  record.ZWert = "ignored";
  record.Max = 1.5e-7;
  record.Min = 2e-9;
  SaveSTP_Double(dir / "a.stp", record);

  const std::string file = ReadFile(dir / "a.stp");
  const std::string expected = Header({
      "WSxM file copyright Nanotec Electronica",
      "SxM Image file",
      "Image header size: 424",
      "[Control]",
      "    Signal Gain: 1",
      // One unit on all axes, the Z amplitude the range of the samples,
      // every number with the digits that read back as its double: WSxM's
      // convention, which Gwyddion reads at the true scale.
      "    X Amplitude: 1e-05 m",
      "    Y Amplitude: 5e-06 m",
      "    Z Gain: 1",
      "[General Info]",
      "    Head Type: AFM",
      "    Image Data Type: double",
      "    Number of columns: 256",
      "    Number of rows: 128",
      "    Z Amplitude: 1.48e-07 m",
      "[Miscellaneous]",
      "     Center map: No",
      "    Maximum: 1.5e-07 m",
      "    Minimum: 2e-09 m",
      "[Header end]",
  });
  ASSERT_EQ(file.size(), 262568u);
  EXPECT_EQ(file.substr(0, 424), expected);

  const std::vector<std::size_t> lengths = {41, 16, 24, 11, 20, 26, 26, 15, 16, 20,
                                            29, 28, 25, 29, 17, 21, 24, 22, 14};
  auto lines = LinesOf(HeaderOf(file));
  ASSERT_EQ(lines.size(), lengths.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].size() + 2, lengths[i]) << i;

  // Row 1 first, each row from its last column to its first.
  for (std::int32_t row : {1, 2, 128})
    for (std::int32_t column : {1, 100, 256}) {
      double stored;
      std::size_t offset = 424 + ((row - 1) * 256 + (256 - column)) * 8;
      std::memcpy(&stored, file.data() + offset, 8);
      EXPECT_EQ(stored, record(row, column)) << row << "," << column;
    }
}

// The stated extremes, 100 and -20, do not match the samples 1 to 6, so a writer that computed its
// own would be noticed.
TSTPWord SmallWord() {
  TSTPWord record = Grid<std::int16_t>(3, 2, {1, 2, 3, 4, 5, 6});
  record.XWert = "500 nm";
  record.YWert = "500 nm";
  record.ZWert = "120 nm";
  record.Max = 100;
  record.Min = -20;
  return record;
}

TEST(StpWriter, WordWorkedExample) {
  TempDir dir;
  SaveSTP_Word(dir / "w.stp", SmallWord());
  const std::string file = ReadFile(dir / "w.stp");
  const std::string expected = Header({
      "WSxM file copyright Nanotec Electronica",
      "SxM Image file",
      "Image header size: 404",
      "[Control]",
      "    Signal Gain: 1",
      "    X Amplitude: 500 nm",
      "    Y Amplitude: 500 nm",
      "    Z Gain: 1",
      "[General Info]",
      "    Head Type: AFM",
      "    Image Data Type: integer",
      "    Number of columns: 3",
      "    Number of rows: 2",
      "    Z Amplitude: 120 nm",
      "[Miscellaneous]",
      "    Center map: No",
      "    Maximum: 100",
      "    Minimum: -20",
      "[Header end]",
  });
  // The length is given because the data contain zero bytes, at which a C string would end. Row 1
  // = 1, 2, 3 is stored as 3, 2, 1, each with the low byte first.
  const std::string data("\x03\x00\x02\x00\x01\x00\x06\x00\x05\x00\x04\x00", 12);
  EXPECT_EQ(file, expected + data);
  // 404 is already even, so no padding is added; 12 bytes of samples follow.
  EXPECT_EQ(file.size(), 416u);
}

TEST(StpWriter, LongWorkedExample) {
  TempDir dir;
  // -32768 is the lowest value that still fits 16 bits, so the samples stay integers and it is
  // stored as 00 80. The header would be 407 bytes and gets one blank, making it even at 408.
  TSTPLong record = Grid<std::int32_t>(3, 2, {1, 2, 3, 4, 5, -32768});
  record.XWert = "500 nm";
  record.YWert = "500 nm";
  record.ZWert = "1200 a.u.";
  record.Max = 1250;
  record.Min = 50;
  SaveSTP_Long(dir / "l.stp", record);
  const std::string file = ReadFile(dir / "l.stp");
  const std::string expected = Header({
      "WSxM file copyright Nanotec Electronica",
      "SxM Image file",
      "Image header size: 408",
      "[Control]",
      "    Signal Gain: 1",
      "    X Amplitude: 500 nm",
      "    Y Amplitude: 500 nm",
      "    Z Gain: 1",
      "[General Info]",
      "    Head Type: STM",
      "    Image Data Type: integer",
      "    Number of columns: 3",
      "    Number of rows: 2",
      "    Z Amplitude: 1200 a.u.",
      "[Miscellaneous]",
      "     Center map: No",
      "    Maximum: 1250",
      "    Minimum: 50",
      "[Header end]",
  });
  const std::string data("\x03\x00\x02\x00\x01\x00\x00\x80\x05\x00\x04\x00", 12);
  EXPECT_EQ(file, expected + data);
}

// Counts beyond 16 bits must not wrap: the file switches to double samples.
TEST(StpWriter, LongBeyondSixteenBitsIsWrittenAsDouble) {
  TempDir dir;
  // In 16 bits 70000 would come out as 4464 and -40000 as 25536.
  TSTPLong record = Grid<std::int32_t>(2, 2, {70000, -1, 0, -40000});
  record.XWert = "1 \xB5m";
  record.YWert = "1 \xB5m";
  record.ZWert = "70000 a.u.";
  record.Max = 70000;
  record.Min = -40000;
  SaveSTP_Long(dir / "l.stp", record);
  const std::string file = ReadFile(dir / "l.stp");
  const std::string header = HeaderOf(file);
  auto lines = LinesOf(header);
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[9], "    Head Type: STM");
  EXPECT_EQ(lines[10], "    Image Data Type: double");
  EXPECT_EQ(lines[16], "    Maximum: 70000");
  // With double samples the header is aligned to 8 bytes and not to 2, though the record is one of
  // counts.
  EXPECT_EQ(header.size() % 8, 0u);
  EXPECT_EQ(lines[2], "Image header size: " + std::to_string(header.size()));
  ASSERT_EQ(file.size(), header.size() + 4 * 8);
  double first;
  std::memcpy(&first, file.data() + header.size(), 8);
  EXPECT_EQ(first, -1.0);  // row 1, column 2

  TSTPDouble back;
  ASSERT_TRUE(Load_STP(dir / "l.stp", back));
  EXPECT_EQ(back(1, 1), 70000);
  EXPECT_EQ(back(2, 2), -40000);
  EXPECT_EQ(back.Max, 70000);
  EXPECT_EQ(back.Min, -40000);
  // The counts keep their own Z text even when stored as doubles; SaveSTP_Double would have
  // written 1 m here.
  EXPECT_EQ(back.ZWert, " 70000 a.u.");
}

// Padding goes only in front of line 16, up to the alignment, for every
// header length.
TEST(StpWriter, HeaderSizeIsAlignedByPaddingLineSixteen) {
  TempDir dir;
  // Nine lengths in a row meet each remainder modulo 8 at least once, and so each amount of
  // padding either writer can need.
  for (std::size_t extra = 0; extra < 9; ++extra) {
    TSTPWord word = SmallWord();
    word.XWert += std::string(extra, 'x');
    SaveSTP_Word(dir / "w.stp", word);
    TSTPDouble real;
    real.Resize(1, 1);
    real.Data[0] = 1;
    // The exponent runs from -5 to 3, and each step makes the text in \xB5m one character longer.
    real.XWert = "1E" + std::to_string(static_cast<int>(extra) - 5);  // one digit more each
    real.YWert = "1E-5";
    SaveSTP_Double(dir / "d.stp", real);

    for (auto [name, alignment] : {std::pair{"w.stp", 2u}, std::pair{"d.stp", 8u}}) {
      const std::string header = HeaderOf(ReadFile(dir / name));
      auto lines = LinesOf(header);
      ASSERT_EQ(lines.size(), 19u);
      EXPECT_EQ(header.size() % alignment, 0u) << name << extra;
      EXPECT_EQ(lines[2], "Image header size: " + std::to_string(header.size()));
      // Four of the blanks are the usual indent and the rest is padding, so it can be 0 or 1 for
      // words and 0 to 7 for doubles.
      const std::size_t blanks = lines[15].find_first_not_of(' ');
      EXPECT_EQ(lines[15].substr(blanks), "Center map: No");
      // Checked before the subtraction below, which is unsigned and would wrap for fewer than four
      // blanks.
      EXPECT_GE(blanks, 4u);
      EXPECT_LT(blanks - 4, alignment) << name << extra;
      for (std::size_t i = 0; i < 19; ++i) {
        if (i != 15) {
          // Five blanks at the start would mean padding in a line that must not have any.
          EXPECT_NE(lines[i].substr(0, 5), "     ") << name << i;
        }
      }
    }
  }
}

// A text too long for a line is cut, the line keeps its CR LF, and line
// breaks inside a text cannot add header lines.
TEST(StpWriter, LongTextsAreCutToTheLineLimit) {
  TempDir dir;
  TSTPWord record = SmallWord();
  // A line has at most 100 bytes with its CR LF, which leaves 98. The label takes 17, so 81
  // characters of the text remain.
  record.XWert = std::string(300, 'a');
  record.YWert = "two\r\nlines";
  record.ZWert = std::string(81, 'z');  // exactly fills 98 bytes of content
  SaveSTP_Word(dir / "w.stp", record);
  const std::string file = ReadFile(dir / "w.stp");
  const std::string header = HeaderOf(file);
  auto lines = LinesOf(header);
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[5], "    X Amplitude: " + std::string(81, 'a'));
  // CR and LF turn into one blank each, hence two blanks between the words.
  EXPECT_EQ(lines[6], "    Y Amplitude: two  lines");
  EXPECT_EQ(lines[13], "    Z Amplitude: " + std::string(81, 'z'));
  for (const auto& line : lines) EXPECT_LE(line.size() + 2, 100u);
  // Two rows of three words follow directly, so the stated size has to describe the header after
  // the cut and not before it.
  EXPECT_EQ(file.size(), header.size() + 12);

  TSTPDouble back;
  ASSERT_TRUE(Load_STP(dir / "w.stp", back));
  EXPECT_EQ(back.XWert, " " + std::string(81, 'a'));
  EXPECT_EQ(back(2, 3), 6);
}

TEST(StpWriter, EmptyImagesGiveACompleteHeaderOnly) {
  TempDir dir;
  TSTPWord columnsOnly;
  // One side is zero, so there are no samples, but the header still has to state the other side as
  // it is.
  columnsOnly.Resize(5, 0);
  SaveSTP_Word(dir / "a.stp", columnsOnly);
  TSTPLong rowsOnly;
  rowsOnly.Resize(0, 4);
  SaveSTP_Long(dir / "b.stp", rowsOnly);

  const std::string a = ReadFile(dir / "a.stp");
  // The file equals its own header, so nothing follows the end line.
  EXPECT_EQ(HeaderOf(a), a);
  EXPECT_EQ(LinesOf(a)[11], "    Number of columns: 5");
  EXPECT_EQ(LinesOf(a)[12], "    Number of rows: 0");
  const std::string b = ReadFile(dir / "b.stp");
  EXPECT_EQ(HeaderOf(b), b);
  EXPECT_EQ(LinesOf(b)[12], "    Number of rows: 4");
}

// An existing file survives every failed write, and no file or temporary
// file is left behind.
TEST(StpWriter, FailedWritesLeaveExistingFilesAlone) {
  TempDir dir;
  const std::string target = dir / "old.stp";
  WriteFile(target, "precious");

  TSTPDouble badAmplitude;
  // A unit is fine for SaveSTP_Word, which copies the text, but SaveSTP_Double reads it as a
  // number and refuses it.
  badAmplitude.XWert = "10 nm";
  badAmplitude.YWert = "1E-5";
  EXPECT_EQ(ExpectError<ConvertError>([&] { SaveSTP_Double(target, badAmplitude); }),
            "\"10 nm\" is an invalid float");

  TSTPWord shortWord = SmallWord();
  // Leaves five samples where 3 x 2 needs six.
  shortWord.Data.pop_back();
  EXPECT_THROW(SaveSTP_Word(target, shortWord), Error);
  TSTPLong negative;
  negative.SizeX = -1;
  EXPECT_THROW(SaveSTP_Long(target, negative), Error);
  TSTPDouble missingRows;
  // The amplitudes are valid numbers, so the failure must come from the sizes, 4 x 4 without any
  // samples.
  missingRows.XWert = missingRows.YWert = "1";
  missingRows.SizeX = 4;
  missingRows.SizeY = 4;
  EXPECT_THROW(SaveSTP_Double(target, missingRows), Error);

  EXPECT_EQ(ReadFile(target), "precious");
  // Counts the folder's entries: a temporary file left by one of the failures would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  const std::string nowhere = dir / "missing/new.stp";
  // The writer does not create the folder; it throws.
  EXPECT_THROW(SaveSTP_Word(nowhere, SmallWord()), Error);
  EXPECT_FALSE(Exists(nowhere));
}

TEST(StpWriter, ReplacesAnExistingFile) {
  TempDir dir;
  const std::string target = dir / "w.stp";
  WriteFile(target, std::string(5000, 'x'));
  SaveSTP_Word(target, SmallWord());
  // The old file was longer. 416 bytes show that it was replaced as a whole, with no old bytes
  // after the samples.
  EXPECT_EQ(ReadFile(target).size(), 416u);
}

// A SCAN record goes to the writers as it is, without a copy of its samples
// into a TSTPWord; the files must be those of the record taken over.
TEST(StpWriter, ScanRecordsAreWrittenAsTheirTakeOver) {
  TempDir dir;
  TSCA scan;
  scan.Resize(3, 2);
  // All on one side of 32768: their signed bits keep their range (samples
  // on both sides are written as doubles, StpWriter.ScanSamplesOnBothSides).
  const std::uint16_t samples[] = {40000, 32769, 65535, 65534, 32768, 33000};
  std::copy(std::begin(samples), std::end(samples), scan.Data.begin());
  scan.Min = 32768;
  scan.Max = 65535;
  scan.XWert = " 5.00 µm";
  scan.YWert = " 2.50 µm";
  scan.ZWert = "7 nm";
  TSCA copy = scan;
  const TSTPWord word = TakeOver(std::move(copy));
  SaveSTP_Word(dir / "scan.stp", scan);
  SaveSTP_Word(dir / "word.stp", word);
  EXPECT_EQ(ReadFile(dir / "scan.stp"), ReadFile(dir / "word.stp"));
  EXPECT_NE(ReadFile(dir / "scan.stp").find("Maximum: -1\r\n"), std::string::npos);
  // The text table holds the values themselves.
  SaveTextTable(dir / "scan.txt", scan);
  EXPECT_EQ(ReadFile(dir / "scan.txt"), "65534, 32768, 33000, \r\n40000, 32769, 65535, \r\n");
}

// Unsigned samples on both sides of 32768 would read back scrambled as
// signed bits (40000 below 1): they are written as doubles, heights of a
// known step in metres on extents in metres, raw values as they are in
// "a.u."; both read back as the values written.
TEST(StpWriter, ScanSamplesOnBothSides) {
  TempDir dir;
  TSCA scan;
  scan.Resize(3, 2);
  const std::uint16_t samples[] = {40000, 1, 65535, 32767, 32768, 0};
  std::copy(std::begin(samples), std::end(samples), scan.Data.begin());
  scan.Min = 0;
  scan.Max = 65535;
  scan.XWert = " 5.00 \xB5m";
  scan.YWert = " 2.50 \xB5m";
  scan.ZWert = "65535 a.u.";
  for (const double step : {1e-12, 0.0}) {
    SCOPED_TRACE(step);
    scan.ZStep = step;
    SaveSTP_Word(dir / "scan.stp", scan);
    const std::string file = ReadFile(dir / "scan.stp");
    EXPECT_NE(file.find("Image Data Type: double\r\n"), std::string::npos);
    EXPECT_NE(file.find(step > 0 ? "Z Amplitude: 6.5535e-08 m\r\n" : "Z Amplitude: 65535 a.u.\r\n"),
              std::string::npos)
        << file.substr(0, 420);
    if (step > 0) {
      EXPECT_NE(file.find("X Amplitude: 5e-06 m\r\n"), std::string::npos);
    }
    TSTPDouble back;
    ASSERT_TRUE(Load_STP(dir / "scan.stp", back));
    ASSERT_EQ(back.Data.size(), 6u);
    const double scale = step > 0 ? back.ZStep : 1;
    for (std::size_t i = 0; i < 6; ++i)
      EXPECT_NEAR(back.Data[i] * scale, scan.Data[i] * (step > 0 ? step : 1.0),
                  1e-15 * 65535 * (step > 0 ? step : 1.0))
          << i;
  }
}

// Samples between `low` and `high`, which lie inside and at the very end.
template <typename T>
std::vector<T> Between(std::size_t count, T low, T high) {
  std::vector<T> samples(count);
  // The fraction runs from 0.25 to 0.7495, so these samples stay strictly between the limits.
  // Working in double keeps high - low from overflowing T.
  for (std::size_t i = 0; i < count; ++i)
    samples[i] = static_cast<T>(low + (static_cast<double>(high) - low) *
                                          (0.25 + static_cast<double>(i * 7919 % 1000) / 2000));
  // The high value lies in the middle and the low one in the last row, so the true extremes are
  // not known until nearly all samples have passed. With a single sample the low value would win.
  samples[count / 2] = high;
  samples[count - 1] = low;
  return samples;
}

// One pair of stated extremes to start from. The flag says which route a wrong guess should force:
// correcting the header in place, or writing the file again because the samples would start
// elsewhere.
template <typename T>
struct Guess {
  const char* what;
  T min, max;
  bool sameRoom;  // the guess's header is as long as the true one's
};

// A writer that checks guessed extremes writes the file of the writer given
// the true ones, whatever the guess (right; wrong in the same room, stated
// again in place; wrong in other room, written again), in files shorter and
// longer than the output file buffers, and returns the true extremes.
template <typename T, typename Known, typename Checked>
void ExpectTheFileOfTheTrueExtremes(Known known, Checked checked, T low, T high,
                                    const std::vector<Guess<T>>& guesses, bool guessMatters) {
  TempDir dir;
  for (auto [columns, rows] : {std::pair{37, 5}, std::pair{1100, 500}}) {
    // 185 samples, then 550000, which is over a million bytes even in 16 bits. The vector must
    // outlive the view, which only points into it.
    const std::vector<T> samples = Between<T>(std::size_t(columns) * std::size_t(rows), low, high);
    THeightMapView<T> view;
    view.SizeX = columns;
    view.SizeY = rows;
    view.XWert = view.YWert = "1E-6";
    view.ZWert = "5 a.u.";
    view.Data = samples.data();
    view.Min = low;
    view.Max = high;
    // The reference file, written with the true extremes; each checked write below has to match it
    // byte for byte.
    known(dir / "known.stp", view);
    const std::string expected = ReadFile(dir / "known.stp");
    for (const Guess<T>& guess : guesses) {
      SCOPED_TRACE(std::string(guess.what) + " " + std::to_string(columns));
      view.Min = guess.min;
      view.Max = guess.max;
      // Makes sure the guess really gives a header of the promised length. Otherwise a case could
      // pass without taking the route it is named for.
      if (guessMatters) {
        known(dir / "guessed.stp", view);
        ASSERT_EQ(ReadFile(dir / "guessed.stp").size() == expected.size(), guess.sameRoom);
      }
      // The checked writer must also replace a file that is already there.
      WriteFile(dir / "checked.stp", "an older file");
      const SampleExtremes<T> found = checked(dir / "checked.stp", view);
      EXPECT_EQ(found.min, low);
      EXPECT_EQ(found.max, high);
      EXPECT_TRUE(found.finite);
      // Compared inside EXPECT_TRUE, so that a mismatch does not print files of several megabytes.
      EXPECT_TRUE(ReadFile(dir / "checked.stp") == expected);
    }
  }
}

TEST(StpWriter, CheckedExtremesGiveTheFileOfTheTrueOnes) {
  const auto knownDouble = [](const std::string& name, const THeightMapView<double>& view) {
    WriteStp(name, view);
  };
  const auto checkedDouble = [](const std::string& name, const THeightMapView<double>& view) {
    return WriteStp(name, view, StpFacts().WithGuessedExtremes());
  };
  ExpectTheFileOfTheTrueExtremes<double>(knownDouble, checkedDouble, -4.25e-9, 7.5e-9,
                                         {{"right", -4.25e-9, 7.5e-9, true},
                                          {"in place", -4.5e-9, 7.25e-9, true},
                                          {"other room", -4.25e-9, 1234.5678901234567, false}},
                                         true);

  const auto knownWord = [](const std::string& name, const auto& view) { WriteStp(name, view); };
  const auto checkedWord = [](const std::string& name, const auto& view) {
    return WriteStp(name, view, StpFacts().WithGuessedExtremes());
  };
  ExpectTheFileOfTheTrueExtremes<std::int16_t>(knownWord, checkedWord, -1234, 5678,
                                               {{"right", -1234, 5678, true},
                                                {"in place", -1233, 5670, true},
                                                {"other room", 0, 5678, false}},
                                               true);
  // Unsigned SCAN samples are stated as their signed bits.
  ExpectTheFileOfTheTrueExtremes<std::uint16_t>(knownWord, checkedWord, 30000, 40000,
                                                {{"right", 30000, 40000, true},
                                                 {"in place", 30001, 40001, true},
                                                 {"other room", 0, 1, false}},
                                                true);

  // Counts need no guess: the pass that chooses their width finds them.
  const auto knownLong = [](const std::string& name, const THeightMapView<std::int32_t>& view) {
    WriteStp(name, view);
  };
  const auto checkedLong = [](const std::string& name, const THeightMapView<std::int32_t>& view) {
    return WriteStp(name, view, StpFacts().WithGuessedExtremes());
  };
  for (auto [low, high] : {std::pair{-7, 30000}, std::pair{-7, 70000}})
    ExpectTheFileOfTheTrueExtremes<std::int32_t>(knownLong, checkedLong, low, high,
                                                 {{"any", 0, 0, true}}, false);
}

// A sample that is no finite number anywhere: nothing is written, an older
// file stays, and the extremes returned say why.
TEST(StpWriter, CheckedDoublesThatAreNotAllFiniteWriteNothing) {
  TempDir dir;
  const std::string target = dir / "old.stp";
  WriteFile(target, "precious");
  for (const double hole : {NAN, INFINITY, -INFINITY}) {
    for (const std::size_t where : {std::size_t{0}, std::size_t{100}, std::size_t{184}}) {
      std::vector<double> samples = Between<double>(185, -1e-9, 1e-9);
      samples[where] = hole;
      THeightMapView<double> view;
      view.SizeX = 37;
      view.SizeY = 5;
      view.XWert = view.YWert = "1E-6";
      view.Data = samples.data();
      EXPECT_FALSE(WriteStp(target, view, StpFacts().WithGuessedExtremes()).finite)
          << hole << " " << where;
    }
  }
  EXPECT_EQ(ReadFile(target), "precious");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace rastelo

namespace rastelo {
namespace {

// 16-bit heights of a known step state their range exactly, and every length
// in nm, as Gwyddion reads them (it scales the samples to the Z amplitude and
// takes the power of ten of X and Y from it; the micro sign is no prefix).
TEST(StpWriter, IntegerHeightsStateTheirRangeExactlyAndTheirLengthsInNm) {
  struct Case {
    double step;
    const char* x;
    const char* z;
    const char* xStated;
    const char* zStated;
  } cases[] = {
      {3.7244e-12, " 160.000000 nm", "68.40 nm", "160 nm", "68.4023304 nm"},  // 18366 steps
      {0, " 1.28 \xB5m", "18366 a.u.", "1280 nm", "18366 a.u."},
      {0, "2.5 \xB5m", "6 nm", "2500 nm", "6 nm"},
      {1e-9, "3 pm", "x", "0.003 nm", "18366 nm"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    TSTPWord word;
    word.Resize(2, 1);
    word.Data = {3386, -14980};
    word.Min = -14980;
    word.Max = 3386;
    word.XWert = word.YWert = c.x;
    word.ZWert = c.z;
    word.ZStep = c.step;
    SaveSTP_Word(dir / "w.stp", word);
    const std::string file = ReadFile(dir / "w.stp");
    EXPECT_NE(file.find(std::string("X Amplitude: ") + c.xStated + "\r\n"), std::string::npos);
    EXPECT_NE(file.find(std::string("Z Amplitude: ") + c.zStated + "\r\n"), std::string::npos);
  }
}

// 16-bit heights whose step their own amplitude gave over their range (a
// WSxM file, read) keep the amplitude's digits; with another range the
// amplitude is the exact product of range and step.
TEST(StpWriter, AStepFromTheRecordsOwnAmplitudeKeepsItsDigits) {
  TempDir dir;
  TSTPWord word;
  word.Resize(3, 1);
  const std::int16_t samples[] = {-31743, 0, 13045};
  std::copy(std::begin(samples), std::end(samples), word.Data.begin());
  word.Min = -31743;
  word.Max = 13045;
  word.XWert = "10 nm";
  word.YWert = "10 nm";
  word.ZWert = "2.6 nm";
  word.ZStep = 2.6e-9 / 44788;
  SaveSTP_Word(dir / "w.stp", word);
  EXPECT_NE(ReadFile(dir / "w.stp").find("Z Amplitude: 2.6 nm\r\n"), std::string::npos);
  word.Data[2] = 257;  // a range of 32000 steps
  word.Max = 257;
  SaveSTP_Word(dir / "w.stp", word);
  EXPECT_NE(ReadFile(dir / "w.stp").find("Z Amplitude: 1.8576404394034116 nm\r\n"), std::string::npos)
      << ReadFile(dir / "w.stp").substr(0, 400);
}

}  // namespace
}  // namespace rastelo
