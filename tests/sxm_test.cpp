// Nanonis scans: every channel forward and backward with its unit, the
// scan direction turned into row order, the backward rows into columns from
// the left, extents and offsets in metres, the whole header as metadata,
// and damaged files, which must fail with an error naming the file.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "expecterror.h"
#include "heightmap/endian.h"
#include "readers/loadsxm.h"
#include "testutil.h"
#include "tools/generators.h"

namespace rastelo {
namespace {

using testing::ExpectError;
using testing::TempDir;
using testing::WriteFile;

// Builds small Nanonis scan files in memory, writes them to a scratch folder and compares what
// LoadNanonisScan returns, or the error it raises, with values worked out by hand. A test changes
// fields of a default scan, turns them into header text and appends the binary samples, so each
// case differs from a good file in few places. The header's channel table and the number of images
// appended must agree. One test reads a file from the generator instead of a handmade one.
struct Scan {
  std::string direction = "up";
  std::string type = "FLOAT            MSBFIRST";
  std::string pixels = "3 2";
  // "both" stands for two images, forward then backward, and "forward" for one, so this table
  // calls for three images, the count the tests pass to Samples.
  std::string info =
      "\tChannel\tName\tUnit\tDirection\tCalibration\tOffset\n"
      "\t14\tZ\tm\tboth\t-1.000E-9\t0.000E+0\n"
      "\t0\tCurrent\tA\tforward\t1.000E-9\t0.000E+0\n";
  // The bytes 1A 04 are the data mark; the samples must follow it directly, so nothing may be
  // added after it.
  std::string end = ":SCANIT_END:\n\n\n\x1A\x04";

  // The range and offset are fixed here, so the expected extents hold only for 3 by 2 nm centred
  // at (10, -4) nm.
  std::string Header() const {
    return ":NANONIS_VERSION:\n2\n:SCANIT_TYPE:\n              " + type +
           "\n:SCAN_PIXELS:\n       " + pixels +
           "\n:SCAN_RANGE:\n           3.000000E-9           2.000000E-9\n"
           ":SCAN_OFFSET:\n             1.000000E-8         -4.000000E-9\n"
           ":SCAN_ANGLE:\n            1.500E+1\n:SCAN_DIR:\n" +
           direction + "\n:BIAS:\n            -5.000E-1\n:DATA_INFO:\n" + info + "\n" + end;
  }
};

// Images of 3 x 2 samples: image k holds 10 k + 0 .. 10 k + 5 in file order.
std::string Samples(int images, bool bigEndian = true) {
  std::string bytes;
  for (int k = 0; k < images; ++k)
    for (int i = 0; i < 6; ++i) {
      float value = static_cast<float>(10 * k + i);
      std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
      // The swap yields big-endian bytes on a little-endian host, which these tests take for
      // granted.
      if (bigEndian) bits = ByteSwap(bits);
      bytes.append(reinterpret_cast<const char*>(&bits), 4);
    }
  return bytes;
}

std::vector<double> Values(const ImageChannel& channel) {
  // Two iterators do not convert to double, so the braces pick the range constructor and copy the
  // samples.
  return {channel.samples.Data.begin(), channel.samples.Data.end()};
}

TEST(NanonisScan, ReadsEveryChannelAndDirectionInRowOrder) {
  TempDir dir;
  struct Case {
    std::string direction;
    std::vector<double> forward, backward;  // row 1 (bottom) first
  };
  // Image 1 holds 10 11 12 / 13 14 15 in file order. Mirroring each row gives 12 11 10 / 15 14 13;
  // for "down" the first row in the file is the top one, so the two rows also change places.
  const std::vector<Case> cases{
      {"up", {0, 1, 2, 3, 4, 5}, {12, 11, 10, 15, 14, 13}},
      {"down", {3, 4, 5, 0, 1, 2}, {15, 14, 13, 12, 11, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    Scan scan;
    scan.direction = c.direction;
    const std::string path = dir / "a.sxm";
    WriteFile(path, scan.Header() + Samples(3));
    const ChannelFile file = LoadNanonisScan(path);
    // An assertion that stops the test, because the lines below index the channels.
    ASSERT_EQ(file.channels.size(), 3u);
    EXPECT_EQ(file.channels[0].title, "Z (forward)");
    EXPECT_EQ(file.channels[1].title, "Z (backward)");
    EXPECT_EQ(file.channels[2].title, "Current (forward)");
    EXPECT_EQ(file.channels[0].unit, "m");
    EXPECT_EQ(file.channels[2].unit, "A");
    EXPECT_EQ(Values(file.channels[0]), c.forward);
    EXPECT_EQ(Values(file.channels[1]), c.backward);
    // The third image starts at 20 and its sixth sample is 25, which shows that the two Z images
    // before it were skipped whole.
    EXPECT_EQ(file.channels[2].samples.Max, 25);
    const ImageChannel& z = file.channels[0];
    EXPECT_DOUBLE_EQ(z.xReal, 3e-9);
    EXPECT_DOUBLE_EQ(z.yReal, 2e-9);
    // The header gives the centre and the channel its lower left corner, half a range away: 10 -
    // 1.5 = 8.5 nm, and in y -4 - 1 = -5 nm.
    EXPECT_DOUBLE_EQ(z.xOffset, 1e-8 - 1.5e-9);
    EXPECT_DOUBLE_EQ(z.yOffset, -4e-9 - 1e-9);
    EXPECT_EQ(z.samples.XWert, "3E-09");
  }
}

TEST(NanonisScan, ReadsOnlyTheFirstImageWhenAskedAndLittleEndianFiles) {
  TempDir dir;
  Scan scan;
  scan.type = "FLOAT LSBFIRST";
  const std::string path = dir / "a.sxm";
  // All three images are written although one is wanted, so the file itself is complete.
  WriteFile(path, scan.Header() + Samples(3, false));
  const ChannelFile file = LoadNanonisScan(path, ChannelChoice::First);
  ASSERT_EQ(file.channels.size(), 1u);
  EXPECT_EQ(Values(file.channels[0]), (std::vector<double>{0, 1, 2, 3, 4, 5}));
}

TEST(NanonisScan, KeepsEveryHeaderTag) {
  TempDir dir;
  const std::string path = dir / "a.sxm";
  WriteFile(path, Scan().Header() + Samples(3));
  const ChannelFile file = LoadNanonisScan(path);
  // Returns "missing" for an absent tag, so the comparison fails with a readable text; std::get
  // throws if the value is not held as a string.
  auto value = [&](std::string_view name) -> std::string {
    for (const HeaderValue& v : file.metadata)
      if (v.name == name) return std::get<std::string>(v.value);
    return "missing";
  };
  // Nine tags come before :SCANIT_END:, which is not counted itself.
  EXPECT_EQ(file.metadata.size(), 9u);
  // The padding blanks are part of the value: metadata keeps the line as it stands in the file.
  EXPECT_EQ(value("SCAN_ANGLE"), "            1.500E+1");
  EXPECT_EQ(value("BIAS"), "            -5.000E-1");
  EXPECT_EQ(value("SCAN_DIR"), "up");
}

TEST(NanonisScan, ReadsTheGeneratorsFiles) {
  TempDir dir;
  gen::SampleShape shape;
  shape.columns = 32;
  shape.rows = 24;
  const std::string path = gen::GenerateNanonisScan(dir / "g", shape);
  const ChannelFile file = LoadNanonisScan(path);
  ASSERT_EQ(file.channels.size(), 4u);
  EXPECT_EQ(file.channels[3].title, "Current (backward)");
  // The generator's backward scans are its forward scans run from the right.
  EXPECT_EQ(Values(file.channels[0]), Values(file.channels[1]));
  EXPECT_EQ(Values(file.channels[2]), Values(file.channels[3]));
  EXPECT_DOUBLE_EQ(file.channels[0].xReal, 32 * 0.2e-9);
  EXPECT_GT(file.metadata.size(), 20u);
}

TEST(NanonisScan, RefusesDamagedFilesNamingThem) {
  TempDir dir;
  const std::string path = dir / "bad.sxm";
  // Gives the header alone. Cases that add no samples therefore also require the header's fault to
  // be reported ahead of the absent data.
  auto with = [](auto change) {
    Scan scan;
    change(scan);
    return scan.Header();
  };
  struct Case {
    std::string name;
    std::string bytes;
    std::string fragment;
  };
  // Three images of 6 four-byte samples take 72 bytes, so 70 cuts into the last sample. The huge
  // case claims 40 GB an image and must fail on the file's length. The "GIF89a" case keeps a good
  // header behind the prefix, so the signature has to stand at the very start.
  const std::vector<Case> cases{
      {"truncated", Scan().Header() + Samples(3).substr(0, 70), "ends before its 3 images"},
      {"huge", with([](Scan& s) { s.pixels = "100000 100000"; }) + Samples(3), "ends before"},
      {"not nanonis", "GIF89a" + Scan().Header(), "not a Nanonis scan"},
      {"no end", with([](Scan& s) { s.end = ""; }), "no :SCANIT_END:"},
      {"no mark", with([](Scan& s) { s.end = ":SCANIT_END:\n\n"; }), "data mark"},
      {"zero pixels", with([](Scan& s) { s.pixels = "0 2"; }), "not two positive whole numbers"},
      {"one pixel number", with([](Scan& s) { s.pixels = "3"; }), "is not 2 numbers"},
      {"int samples", with([](Scan& s) { s.type = "INT MSBFIRST"; }), "unknown sample type"},
      {"no channels", with([](Scan& s) { s.info = "\tChannel\tName\tUnit\tDirection\n"; }),
       "lists no channel"},
      {"bad direction", with([](Scan& s) { s.direction = "sideways"; }), "unknown scan direction"},
      {"no unit column", with([](Scan& s) { s.info = "\tChannel\tName\n\t1\tZ\n"; }),
       "no Unit column"},
      {"empty", "", "not a Nanonis scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reuses one path; WriteFile truncates, so no bytes of the previous case remain.
    WriteFile(path, c.bytes);
    ExpectError([&] { LoadNanonisScan(path); }, {path, c.fragment});
  }
}

}  // namespace
}  // namespace rastelo
