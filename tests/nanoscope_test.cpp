// Bruker Nanoscope files: every image list's samples scaled by its Z scale
// and the sensitivity it names, in the unit that sensitivity gives, the
// scan size, the whole header as metadata, older headers, and damaged
// files, which must fail with an error naming the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "expecterror.h"
#include "heightmap/endian.h"
#include "heightmap/filename.h"
#include "readers/loadnanoscope.h"
#include "readers/outputnames.h"
#include "readers/readertable.h"
#include "testutil.h"
#include "tools/generators.h"

namespace rastelo {
namespace {

using testing::ExpectError;
using testing::TempDir;
using testing::WriteFile;

// Header text is padded to this many bytes, and the first image's samples start right after it.
// The Data length line in File spells the same number out as text, so the two change together.
constexpr std::size_t kHeader = 4096;

// One image section of a test file. The strings are whole header lines without the final line
// break, and File writes them unchecked, so a test can break or blank a single one. An empty
// string leaves a blank line, which is how a field is left out.
struct Image {
  std::string title = "\\@2:Image Data: S [Height] \"Height\"";
  std::string scale = "\\@2:Z scale: V [Sens. Zsens] (0.001 V/LSB) 6.5536 V";
  std::string size = "\\Scan Size: 400 300 nm";
  int bytes = 2;
  // This changes only what the header claims: File writes six samples whatever stands here.
  std::string pixels = "\\Samps/line: 3\r\n\\Number of lines: 2";
};

// Builds a file in memory: a file list, a scanner list with two sensitivities, one section per
// image, then the samples of all images in the same order. The first line can be replaced to test
// how the start of a file is recognised.
std::string File(const std::vector<Image>& images, const std::string& first = "\\*File list") {
  std::string h = first + "\r\n\\Version: 0x05120000\r\n\\Data length: 4096\r\n";
  h += "\\*Scanner list\r\n\\@Sens. Zsens: V 20.00000 nm/V\r\n\\@Sens. Current: V 10 nA/V\r\n";
  // Where the next image's samples will lie. Two images of 2-byte samples start at 4096 and 4096 +
  // 6 * 2 = 4108.
  std::size_t offset = kHeader;
  std::string samples;
  for (const Image& image : images) {
    h += "\\*Ciao image list\r\n\\Data offset: " + std::to_string(offset) + "\r\n";
    h += "\\Bytes/pixel: " + std::to_string(image.bytes) + "\r\n" + image.pixels + "\r\n";
    h += image.size + "\r\n" + image.title + "\r\n" + image.scale + "\r\n";
    // Samples -2 .. 3 (times 65536 for 4-byte samples), bottom row first.
    for (int i = 0; i < 6; ++i) {
      char raw[4];
      if (image.bytes == 2) {
        StoreLE<std::int16_t>(raw, static_cast<std::int16_t>(i - 2));
      } else {
        StoreLE<std::int32_t>(raw, (i - 2) * 65536);
      }
      // Only the first bytes of raw are taken, so an image of 3 bytes per sample gets a cut 4-byte
      // value, enough for a test that expects the size to be refused.
      samples.append(raw, static_cast<std::size_t>(image.bytes));
    }
    offset += 6 * static_cast<std::size_t>(image.bytes);
  }
  h += "\\*File list end\r\n\x1A";
  // Fills up with zeros to the first data offset. It would also cut a longer header, so the
  // sections of a test file must fit in 4096 bytes.
  h.resize(kHeader, '\0');
  return h + samples;
}

std::vector<double> Values(const ImageChannel& c) {
  return {c.samples.Data.begin(), c.samples.Data.end()};
}

TEST(Nanoscope, ScalesEveryImageByItsZScaleAndSensitivity) {
  TempDir dir;
  const std::string path = dir / "a.spm";
  Image height;
  Image current;
  current.title = "\\@2:Image Data: S [Current] \"Current\"";
  // The step comes from the 65536 V at the end of the line, not from the 0.001 V/LSB in brackets:
  // 65536 V / 2^32 * 65536 is 1 V between neighbouring samples, and 10 nA/V makes that 10 nA.
  current.scale = "\\@2:Z scale: V [Sens. Current] (0.001 V/LSB) 65536 V";
  current.bytes = 4;
  Image volts;  // a sensitivity the header does not give
  volts.title = "\\@2:Image Data: S [Deflection] \"Deflection Error\"";
  volts.scale = "\\@2:Z scale: V [Sens. Deflection] (0.001 V/LSB) 65536 V";
  WriteFile(path, File({height, current, volts}));
  const ChannelFile file = LoadNanoscope(path);
  ASSERT_EQ(file.channels.size(), 3u);
  // 6.5536 V / 2^16 per step, 20 nm/V: 2 pm per step.
  const ImageChannel& h = file.channels[0];
  EXPECT_EQ(h.title, "Height");
  // Units come out without prefix: a sensitivity in nm/V gives metres, one in nA/V amperes.
  EXPECT_EQ(h.unit, "m");
  // In the order of the file, so the loader must leave the bottom row first and not turn the image
  // over.
  const std::vector<double> steps{-2, -1, 0, 1, 2, 3};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_NEAR(Values(h)[i], steps[i] * 2e-12, 1e-25) << i;
    // 65536 V / 2^32 per step of 4 bytes, 10 nA/V; the samples are 65536 steps apart.
    EXPECT_NEAR(Values(file.channels[1])[i], steps[i] * 10e-9, 1e-20) << i;
    EXPECT_NEAR(Values(file.channels[2])[i], steps[i], 1e-12) << i;  // 1 V per step
  }
  EXPECT_EQ(file.channels[1].unit, "A");
  EXPECT_EQ(file.channels[2].unit, "V");
  EXPECT_EQ(file.channels[2].title, "Deflection Error");
  EXPECT_DOUBLE_EQ(h.xReal, 400e-9);
  EXPECT_DOUBLE_EQ(h.yReal, 300e-9);
}

TEST(Nanoscope, ReadsScanSizesAndScalesOfEveryHeaderVersion) {
  TempDir dir;
  const std::string path = dir / "a.001";
  struct Case {
    std::string size;
    std::string scale;
    double x, y, step;
  };
  // The second size gives one number for 3 x 2 samples: the width is 3 um and square pixels make
  // the height 3 * 2 / 3 = 2 um. Its Z scale is already a length, 65.536 nm / 2^16 = 1 pm per
  // step. In the third, 0.65536 V / 2^16 * 20 nm/V is 0.2 pm.
  const std::vector<Case> cases{
      {"\\Scan size: 10 10 ~m", "", 10e-6, 10e-6, 1.0 / 65536},  // no Z scale: volts
      {"\\Scan size: 3 um", "\\Z scale: 65.536 nm", 3e-6, 2e-6, 1e-12},
      {"\\Scan Size: 1.5 0.5 um", "\\@2:Z scale: V [Sens. Zsens] (0.01 V/LSB) 0.65536 V", 1.5e-6,
       0.5e-6, 0.2e-12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Image image;
    image.size = c.size;
    image.scale = c.scale;
    WriteFile(path, File({image}));
    const ChannelFile file = LoadNanoscope(path, ChannelChoice::First);
    ASSERT_EQ(file.channels.size(), 1u);
    EXPECT_DOUBLE_EQ(file.channels[0].xReal, c.x);
    EXPECT_DOUBLE_EQ(file.channels[0].yReal, c.y);
    // The largest stored sample is 3, so the maximum is three steps. The tolerance is relative to
    // the step because the steps run from volts down to fractions of a picometre.
    EXPECT_NEAR(file.channels[0].samples.Max, 3 * c.step, 1e-9 * c.step);
  }
}

TEST(Nanoscope, KeepsEveryHeaderLineUnderItsNumberedSection) {
  TempDir dir;
  const std::string path = dir / "a.spm";
  WriteFile(path, File({Image{}, Image{}}));
  const ChannelFile file = LoadNanoscope(path);
  // Returns the first value of that name. A value not kept as text makes std::get throw, so the
  // numbers in the header must stay strings as well.
  auto value = [&](std::string_view name) -> std::string {
    for (const HeaderValue& v : file.metadata)
      if (v.name == name) return std::get<std::string>(v.value);
    return "missing";
  };
  EXPECT_EQ(value("File list/Version"), "0x05120000");
  EXPECT_EQ(value("Scanner list/Sens. Zsens"), "V 20.00000 nm/V");
  EXPECT_EQ(value("Ciao image list/Data offset"), "4096");
  EXPECT_EQ(value("Ciao image list 2/Data offset"), "4108");
  // Two lines in the file list and two in the scanner list, then seven per image: offset, bytes,
  // columns, rows, scan size, title and Z scale. Section headings add no entry.
  EXPECT_EQ(file.metadata.size(), 4u + 2 * 7u);
}

TEST(Nanoscope, ReadsTheGeneratorsFiles) {
  TempDir dir;
  gen::SampleShape shape;
  shape.columns = 32;
  shape.rows = 24;
  const std::string path = gen::GenerateNanoscope(dir / "g", shape);
  const ChannelFile file = LoadNanoscope(path);
  ASSERT_EQ(file.channels.size(), 2u);
  EXPECT_EQ(file.channels[0].title, "Height Sensor");
  EXPECT_EQ(file.channels[0].unit, "m");
  EXPECT_EQ(file.channels[1].unit, "deg");
  EXPECT_DOUBLE_EQ(file.channels[0].xReal, 0.64e-6);
  // 0.159002 V / 2^32 per step, 1.234567 um/V, over about 3.6e9 steps.
  const double range = file.channels[0].samples.Max - file.channels[0].samples.Min;
  // All 2^32 steps would span 0.159002 V * 1.234567 um/V, about 196 nm; 3.6e9 of them give about
  // 165 nm, just below the upper bound.
  EXPECT_GT(range, 50e-9);
  EXPECT_LT(range, 170e-9);
}

TEST(Nanoscope, RefusesDamagedFilesNamingThem) {
  TempDir dir;
  const std::string path = dir / "bad.spm";
  // A file with one image that is right except for what the change does to it, so each error has a
  // single cause.
  auto with = [](auto change) {
    Image image;
    change(image);
    return File({image});
  };
  struct Case {
    std::string name;
    std::string bytes;
    std::string fragment;
  };
  const std::string good = File({Image{}});
  // The truncated file lacks the last sample and half of the one before. The huge one claims 10^10
  // samples, a count that does not fit in 32 bits, over 12 bytes of data. A scan size in volts
  // counts as none, since it is no length.
  const std::vector<Case> cases{
      {"truncated", good.substr(0, good.size() - 3), "ends before the 3 x 2 samples"},
      {"huge",
       with([](Image& i) { i.pixels = "\\Samps/line: 100000\r\n\\Number of lines: 100000"; }),
       "ends before"},
      {"no lines", with([](Image& i) { i.pixels = "\\Samps/line: 3"; }), "Number of lines"},
      {"three bytes", with([](Image& i) { i.bytes = 3; }), "not 2 or 4"},
      {"no size", with([](Image& i) { i.size = ""; }), "no scan size"},
      {"size in volts", with([](Image& i) { i.size = "\\Scan Size: 3 3 V"; }), "no scan size"},
      {"bad scale", with([](Image& i) { i.scale = "\\@2:Z scale: V [Sens. Zsens (0.1"; }),
       "is not a value"},
      {"version 2", "Data_File_Type 7\r\n" + good, "version 2"},
      {"not nanoscope", "GIF89a" + good, "not a Nanoscope file"},
      {"no image", File({}), "lists no image"},
      {"empty", "", "not a Nanoscope file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.bytes);
    ExpectError([&] { LoadNanoscope(path); }, {path, c.fragment});
  }
}

// The numbered endings of a capture series are Nanoscope files when their
// content says so, and of no format otherwise, as an unknown ending is.
TEST(Nanoscope, NumberedEndingsAreTakenByTheirStart) {
  TempDir dir;
  const std::string nanoscope = File({Image{}});
  // Opening a pipe for reading normally waits for a writer, and none comes here: a lookup that
  // simply opened every numbered file would hang on this one.
  ASSERT_EQ(::mkfifo((dir / "pipe.003").c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::string content;  // none: the file is there already
    bool read;
  };
  // The ending must be exactly three digits and the first line must match in full: one letter
  // short, as in almost.002, is not enough.
  for (const Case& c : {
           Case{"x.000", nanoscope, true},
           Case{"x.123", nanoscope, true},
           Case{"x.999", nanoscope, true},
           Case{"X.500", nanoscope, true},
           Case{"other.001", "AFM\n2 2\n1 2 3 4\n", false},
           Case{"almost.002", File({Image{}}, "\\*File lis"), false},
           Case{"empty.004", "", false},
           Case{"pipe.003", {}, false},
           Case{"x.01", nanoscope, false},
           Case{"x.0001", nanoscope, false},
           Case{"x.00a", nanoscope, false},
       }) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    // Writing to the pipe would wait for a reader in the same way.
    if (c.name != "pipe.003") WriteFile(path, c.content);
    const ReaderEntry* entry = FindReaderOf(path);
    if (c.read) {
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->format, &kNanoscopeFormat);
      EXPECT_TRUE(entry->numbered);
      const ReadResult read = ReadByExtension({path, {}});
      EXPECT_EQ(read.reader, entry);
      // The number stays in the output name, x.000 giving x.000.stp, so the files of a series do
      // not overwrite each other's output.
      EXPECT_EQ(OutputName(SplitName(path), entry->kind, "", OutputKind::STP),
                dir / (c.name + ".stp"));
    } else {
      EXPECT_EQ(entry, nullptr);
      try {
        // A refused numbered file must fail with the error of an unknown type, not with one of the
        // Nanoscope reader; an exception of another type is not caught here and fails the test.
        ReadByExtension({path, {}});
        ADD_FAILURE() << "read";
      } catch (const UnknownFileType& error) {
        EXPECT_STREQ(error.what(), "not a file type Rastelo reads");
      }
    }
  }
  // The ending alone names no row: the start decides.
  EXPECT_EQ(FindReader(".001"), nullptr);
}

}  // namespace
}  // namespace rastelo
