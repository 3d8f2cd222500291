// LoadPT3: header checks, the binning of photons into columns and lines, the
// hooks, bad input, and a comparison with a plain extended-precision
// decoder on random files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/errors.h"
#include "readers/loadpt3.h"
#include "readers/pt3header.h"
#include "readers/pt3layout.h"
#include "recordchecks.h"
#include "testutil.h"

namespace rastelo {
namespace {

using testing::ExpectFailedRead;
using testing::ExpectUntouched;
using testing::Sentinel;
using testing::TempDir;
using testing::WriteFile;

// A PT3 file built in memory: header fields and event records. Events are
// given at absolute sync counts; overflow records are inserted whenever the
// 16-bit sync counter wraps. The header values the reader uses are those of
// Pt3Header, but for the record count: the file announces
// `announcedRecords`, or the records it holds.
struct Pt3File : pt3::Pt3Header {
  Pt3File()
      : Pt3Header{.resolution = 0.008f,
                  .cntRate0 = 40000000,  // sync period 25 ns
                  .dimensions = 2,
                  .pixX = 4,
                  .pixY = 4,
                  .pixResol = 0.05f,
                  .tStartTo = 0.0f,
                  .tStopTo = 1.0f} {}

  std::string ident = "PicoHarp 300";
  std::string formatVersion = "2.0";
  std::int32_t measMode = 3;
  std::int32_t imagingIdent = 1;
  std::optional<std::uint32_t> announcedRecords;
  std::vector<std::uint32_t> events;

  void Photon(std::uint64_t sync, std::uint32_t dtime = 0, std::uint32_t channel = 1) {
    encoder.Event(sync, channel, dtime, Append{events});
  }
  void Marker(std::uint64_t sync, std::uint32_t markers = 4) {
    encoder.Event(sync, 15, markers, Append{events});
  }
  void Overflow() { encoder.Overflow(Append{events}); }

  std::string Bytes() const {
    using namespace pt3;
    Pt3Header header = *this;
    header.records = announcedRecords.value_or(static_cast<std::uint32_t>(events.size()));
    HeaderChain chain = WriteHeaders(header);
    unsigned char* h = chain.data();
    // The identity fields as the test sets them, padded with zeros.
    for (const auto& [field, text] :
         {std::pair{TTxtHdr::Ident, ident}, std::pair{TTxtHdr::FormatVersion, formatVersion}}) {
      PutText(h, field, std::string(field.size, '\0'));
      PutText(h, field, text);
    }
    Put(h, TBinHdr::MeasMode, measMode);
    Put(h, T_Special::Ident, imagingIdent);
    std::string bytes(reinterpret_cast<const char*>(h), chain.size());
    bytes.resize(chain.size() + kRecordBytes * events.size());
    for (std::size_t i = 0; i < events.size(); ++i)
      StoreLE(bytes.data() + kRecordsOffset + kRecordBytes * i, events[i]);
    return bytes;
  }

 private:
  using Pt3Header::records;  // see announcedRecords

  struct Append {
    std::vector<std::uint32_t>& events;
    void operator()(std::uint32_t record) const { events.push_back(record); }
  };
  pt3::RecordEncoder encoder;
};

// The decoder written out plainly in extended precision, every photon kept
// until its line ends, with the mirror mapping X to PixX + 1 - X. The image
// rows are returned first row first.
std::vector<std::int32_t> ReferenceImage(const Pt3File& file) {
  const long double syncPeriod = 1e9L / file.cntRate0;
  const std::int64_t pixX = file.pixX, pixY = file.pixY;
  std::vector<std::int32_t> picture(static_cast<std::size_t>(pixX * pixY), 0);  // [line][x]
  double oflTime = 0;
  long double lineStart = 0;
  std::int64_t lines = 0;
  std::vector<long double> tWert;
  const long double pixXReal =
      pixX + std::trunc(static_cast<long double>(file.acceleration) / 100 * pixX * 2);
  const auto offset = static_cast<std::int64_t>(
      std::trunc(static_cast<long double>(file.acceleration) / 100 * pixX));
  for (std::uint32_t record : file.events) {
    const std::uint32_t numSync = record & 0xFFFF;
    const std::uint32_t dtime = (record >> 16) & 0xFFF;
    const std::uint32_t channel = record >> 28;
    if (channel == 15 && dtime == 0) {
      oflTime += 65536;
    } else if (channel == 15) {
      const long double trueTime = (numSync + oflTime) * syncPeriod;
      const std::int64_t k = ++lines;
      const long double lineTime = trueTime - lineStart;
      lineStart = trueTime;
      long double intReal, start;
      if (k == 1) {
        intReal = file.tStopTo * lineTime / pixXReal;
        start = 0;
      } else {
        intReal = (static_cast<long double>(file.tStopTo) - file.tStartTo) * lineTime / pixXReal;
        start = file.tStartTo * lineTime;
      }
      const long double ende = file.tStopTo * lineTime;
      for (long double t : tWert) {
        if (!(start < t && t < ende)) continue;
        std::int64_t x = static_cast<std::int64_t>(std::trunc((t - start) / intReal)) - offset + 1;
        if (file.pattern != 0 && k % 2 == 0 && file.dimensions == 3) x = pixX + 1 - x;
        if (x >= 1 && x <= pixX && k <= pixY) ++picture[(k - 1) * pixX + (x - 1)];
      }
      tWert.clear();
    } else {
      const long double trueTime =
          (numSync + oflTime) * syncPeriod + static_cast<long double>(dtime) * file.resolution;
      tWert.push_back(trueTime - lineStart);
    }
  }
  std::vector<std::int32_t> image(picture.size());
  for (std::int64_t y = 1; y <= pixY; ++y)
    for (std::int64_t x = 1; x <= pixX; ++x)
      image[(y - 1) * pixX + (x - 1)] = picture[(pixY - y) * pixX + (x - 1)];
  return image;
}

std::vector<std::int32_t> Samples(const TSTPLong& record) {
  return std::vector<std::int32_t>(record.Data.begin(), record.Data.end());
}

bool Load(const std::string& path, TSTPLong& record, const LoadHooks& hooks = {}) {
  return LoadPT3(path, record, hooks);
}

// Records the hooks as they are called.
struct HookLog {
  std::vector<std::string> calls;
  std::function<void(std::uint32_t)> onProgress;
  LoadHooks Hooks() {
    LoadHooks hooks;
    hooks.yield = [this] { calls.push_back("yield"); };
    hooks.showProgress = [this](std::string_view caption, std::uint32_t maximum) {
      calls.push_back("show " + std::string(caption) + " " + std::to_string(maximum));
    };
    hooks.progress = [this](std::uint32_t position) {
      calls.push_back("progress " + std::to_string(position));
      if (onProgress) onProgress(position);
    };
    hooks.hideProgress = [this] { calls.push_back("hide"); };
    return hooks;
  }
};

class Pt3Test : public ::testing::Test {
 protected:
  std::string Write(const Pt3File& file, const std::string& name = "scan.pt3") {
    const std::string path = dir_ / name;
    WriteFile(path, file.Bytes());
    return path;
  }
  TSTPLong LoadOk(const Pt3File& file) {
    TSTPLong record;
    EXPECT_TRUE(Load(Write(file), record));
    EXPECT_TRUE(record.HoldsItsSizes());
    return record;
  }
  TempDir dir_;
};

// One photon in the middle of every pixel of a line of `pixX` pixels of 100
// syncs each, line after line.
Pt3File OnePhotonPerPixel(std::int32_t pixX, std::int32_t pixY) {
  Pt3File file;
  file.pixX = pixX;
  file.pixY = pixY;
  std::uint64_t sync = 0;
  for (std::int32_t line = 0; line < pixY; ++line) {
    for (std::int32_t x = 0; x < pixX; ++x) file.Photon(sync + 100 * x + 50);
    sync += 100 * pixX;
    file.Marker(sync);
  }
  return file;
}

TEST_F(Pt3Test, HeaderChecks) {
  struct Case {
    const char* name;
    std::function<void(Pt3File&)> change;
    bool accepted;
    const char* reason = "";  // what the refusal says: the field and its value
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {"plain", [](Pt3File&) {}, true},
      {"ident padded with blanks", [](Pt3File& f) { f.ident = "PicoHarp 300    "; }, true},
      {"ident padded with zero bytes",
       [](Pt3File& f) { f.ident = std::string("PicoHarp 300\0\0\0\0", 16); }, true},
      {"ident after a blank", [](Pt3File& f) { f.ident = " PicoHarp 300"; }, true},
      {"other ident", [](Pt3File& f) { f.ident = "PicoHarp 301"; }, false,
       "Ident \"PicoHarp 301\""},
      {"version padded", [](Pt3File& f) { f.formatVersion = "2.0\t  "; }, true},
      {"version 1.0", [](Pt3File& f) { f.formatVersion = "1.0"; }, false, "FormatVersion \"1.0\""},
      {"version after a blank", [](Pt3File& f) { f.formatVersion = " 2.0"; }, false},
      {"MeasMode 2", [](Pt3File& f) { f.measMode = 2; }, false, "MeasMode 2"},
      {"imaging Ident 0", [](Pt3File& f) { f.imagingIdent = 0; }, false, "ImgHdr_Ident 0"},
      {"CntRate0 0", [](Pt3File& f) { f.cntRate0 = 0; }, false, "CntRate0 0 is out of range"},
      {"CntRate0 negative", [](Pt3File& f) { f.cntRate0 = -40000000; }, false,
       "CntRate0 -40000000 is out of range"},
      {"PixX 0", [](Pt3File& f) { f.pixX = 0; }, false, "PixX 0 is out of range"},
      {"PixY 0", [](Pt3File& f) { f.pixY = 0; }, false, "PixY 0 is out of range"},
      {"PixX negative", [](Pt3File& f) { f.pixX = -4; }, false, "PixX -4 is out of range"},
      {"image too large", [](Pt3File& f) { f.pixX = f.pixY = 65536; }, false,
       "PixX x PixY 65536 x 65536"},
      // Each line ends with a marker record: no more lines than records.
      {"more lines than records", [](Pt3File& f) { f.pixY = 21; }, false,
       "PixY 21 is out of range (at most Records 20: each line ends with a marker record)"},
      {"as many lines as records", [](Pt3File& f) { f.pixY = 20; }, true},
      {"longest line",
       [](Pt3File& f) {
         f.pixX = 65536;
         f.pixY = 1;
       },
       true},
      // One marker record must not buy an image of 2^26 pixels.
      {"line too long",
       [](Pt3File& f) {
         f.pixX = 65537;
         f.pixY = 1;
       },
       false, "PixX 65537 is out of range (at most 65536 pixels per line)"},
      {"TStopTo equal to TStartTo", [](Pt3File& f) { f.tStartTo = f.tStopTo = 0.5f; }, false,
       "TStopTo 0.5 is out of range"},
      {"TStopTo below TStartTo",
       [](Pt3File& f) {
         f.tStartTo = 0.9f;
         f.tStopTo = 0.1f;
       },
       false},
      {"TStopTo NaN", [nan](Pt3File& f) { f.tStopTo = nan; }, false, "TStopTo nan"},
      {"TStartTo -Inf", [inf](Pt3File& f) { f.tStartTo = -inf; }, false, "TStartTo -inf"},
      {"Resolution NaN", [nan](Pt3File& f) { f.resolution = nan; }, false, "Resolution nan"},
      {"PixResol Inf", [inf](Pt3File& f) { f.pixResol = inf; }, false, "PixResol inf"},
      {"acceleration leaves no pixel", [](Pt3File& f) { f.acceleration = -50; }, false,
       "Acceleration -50 is out of range"},
      {"acceleration huge",
       [](Pt3File& f) {
         f.pixX = 4096;
         f.pixY = 1;
         f.acceleration = 2000000000;
       },
       false},
      {"negative acceleration with pixels left", [](Pt3File& f) { f.acceleration = -10; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pt3File file = OnePhotonPerPixel(4, 4);
    c.change(file);
    TSTPLong record = Sentinel<TSTPLong>();
    HookLog log;
    LoadHooks hooks = log.Hooks();
    std::string whyNot;
    hooks.unreadable = [&](std::string_view why) { whyNot = why; };
    EXPECT_EQ(Load(Write(file), record, hooks), c.accepted);
    if (!c.accepted) {
      ExpectUntouched(record);
      EXPECT_EQ(log.calls, std::vector<std::string>{"yield"});
      EXPECT_NE(whyNot.find(c.reason), std::string::npos) << whyNot;
      EXPECT_NE(whyNot.find("scan.pt3"), std::string::npos) << whyNot;
    }
  }
}

TEST_F(Pt3Test, ShortHeadersAndMissingFileGiveFalse) {
  const std::string bytes = OnePhotonPerPixel(2, 2).Bytes();
  // Cut inside each header, one byte before its end.
  using namespace pt3;
  for (std::size_t size :
       {std::size_t{0}, std::size_t{100}, TTxtHdr::kEnd - 1, TTxtHdr::kEnd, TBinHdr::kEnd - 1,
        TBoardHdr::kEnd - 1, T_TTTRHdr::kEnd - 1, T_Special::kEnd - 1}) {
    SCOPED_TRACE(size);
    const std::string path = dir_ / "short.pt3";
    WriteFile(path, bytes.substr(0, size));
    TSTPLong record = Sentinel<TSTPLong>();
    EXPECT_FALSE(Load(path, record));
    ExpectUntouched(record);
  }
  TSTPLong record = Sentinel<TSTPLong>();
  EXPECT_FALSE(Load(dir_ / "missing.pt3", record));
  EXPECT_FALSE(Load(dir_.path().string(), record));  // a folder
  ExpectUntouched(record);
}

TEST_F(Pt3Test, AmplitudeTextsRoundHalfToEven) {
  Pt3File file = OnePhotonPerPixel(256, 2);
  TSTPLong record = LoadOk(file);
  EXPECT_EQ(record.XWert, "12800 nm");
  EXPECT_EQ(record.YWert, "100 nm");
  EXPECT_EQ(record.SizeX, 256);
  EXPECT_EQ(record.SizeY, 2);

  // 0.0625 um x 1000 = 62.5 nm per pixel, exactly.
  file = OnePhotonPerPixel(3, 1);
  file.pixResol = 0.0625f;
  record = LoadOk(file);
  EXPECT_EQ(record.XWert, "188 nm");  // 187.5
  EXPECT_EQ(record.YWert, "62 nm");   // 62.5
  file.pixResol = -0.0625f;
  EXPECT_EQ(LoadOk(file).XWert, "-188 nm");
  file.pixResol = 0.0f;
  EXPECT_EQ(LoadOk(file).XWert, "0 nm");
}

TEST_F(Pt3Test, OnePhotonPerPixelGivesFlatImage) {
  TSTPLong record = LoadOk(OnePhotonPerPixel(5, 3));
  EXPECT_EQ(Samples(record), std::vector<std::int32_t>(15, 1));
  EXPECT_EQ(record.Min, 1);
  EXPECT_EQ(record.Max, 1);
  EXPECT_EQ(record.ZWert, "0 a.u.");

  Pt3File dark;  // the markers of its four lines, no photon
  for (std::uint64_t line = 1; line <= 4; ++line) dark.Marker(400 * line);
  record = LoadOk(dark);
  EXPECT_EQ(Samples(record), std::vector<std::int32_t>(16, 0));
  EXPECT_EQ(record.ZWert, "0 a.u.");
}

TEST_F(Pt3Test, AccelerationZonesAreCutOff) {
  // PixX 256 with 10 % acceleration: 307 time bins per line, bins 25 to 280
  // are columns 1 to 256. One photon in the middle of every bin.
  Pt3File file;
  file.pixX = 256;
  file.pixY = 1;
  file.acceleration = 10;
  for (int bin = 0; bin < 307; ++bin) file.Photon(100 * bin + 50);
  file.Marker(100 * 307);
  TSTPLong record = LoadOk(file);
  EXPECT_EQ(Samples(record), std::vector<std::int32_t>(256, 1));
  EXPECT_EQ(Samples(record), ReferenceImage(file));
}

TEST_F(Pt3Test, BidirectionalScanMirrorsEvenLines) {
  // Three lines of 8 pixels; each line has 1 photon in column 1 and 3 in
  // column 8, in time order.
  Pt3File file;
  file.pixX = 8;
  file.pixY = 3;
  for (int line = 0; line < 3; ++line) {
    const std::uint64_t start = 800 * line;
    file.Photon(start + 50);
    for (int i = 0; i < 3; ++i) file.Photon(start + 750 + i);
    file.Marker(start + 800);
  }
  const std::vector<std::int32_t> forward = {1, 0, 0, 0, 0, 0, 0, 3};
  const std::vector<std::int32_t> backward = {3, 0, 0, 0, 0, 0, 0, 1};
  struct Case {
    std::int32_t pattern, dimensions;
    bool mirrored;
  };
  for (const Case& c : {Case{1, 3, true}, Case{7, 3, true}, Case{0, 3, false}, Case{1, 2, false}}) {
    SCOPED_TRACE(::testing::Message() << "Pattern " << c.pattern << " Dimensions " << c.dimensions);
    file.pattern = c.pattern;
    file.dimensions = c.dimensions;
    TSTPLong record = LoadOk(file);
    // Row 3 is line 1, row 2 line 2 (mirrored when bidirectional), row 1 line 3.
    std::vector<std::int32_t> expected = forward;
    const auto& line2 = c.mirrored ? backward : forward;
    expected.insert(expected.begin(), line2.begin(), line2.end());
    expected.insert(expected.begin(), forward.begin(), forward.end());
    EXPECT_EQ(Samples(record), expected);
    EXPECT_EQ(Samples(record), ReferenceImage(file));
  }
}

TEST_F(Pt3Test, FirstLineWindowStartsAtZero) {
  // TStartTo 0.5: line 2 opens its window half way, line 1 at time 0 with
  // pixels of TStopTo x LineTime / PixXReal.
  Pt3File file;
  file.pixX = 2;
  file.pixY = 2;
  file.tStartTo = 0.5f;
  file.tStopTo = 1.0f;
  file.Photon(100);  // line 1, first quarter: column 1
  file.Photon(700);  // line 1, last quarter: column 2
  file.Marker(800);
  file.Photon(900);   // line 2, before the window: dropped
  file.Photon(1300);  // line 2, first half of the window: column 1
  file.Marker(1600);
  TSTPLong record = LoadOk(file);
  EXPECT_EQ(Samples(record), (std::vector<std::int32_t>{1, 0, 1, 1}));
}

TEST_F(Pt3Test, PhotonsExactlyAtWindowEndsAreNotCounted) {
  // Line 2 of 400 syncs (10 us): the window runs from 2500 ns (sync 100) to
  // 7500 ns (sync 300); resolution 1/16 ns.
  Pt3File file;
  file.pixX = 2;
  file.pixY = 2;
  file.tStartTo = 0.25f;
  file.tStopTo = 0.75f;
  file.resolution = 0.0625f;
  file.Marker(400);  // line 1, empty
  const std::uint64_t line = 400;
  file.Photon(line + 100, 0);    // exactly Start
  file.Photon(line + 99, 399);   // 99 x 25 + 399 / 16 = 2499.9375 ns: before Start
  file.Photon(line + 100, 1);    // just after Start: column 1
  file.Photon(line + 199, 399);  // 4999.9375 ns: column 1
  file.Photon(line + 200, 0);    // 5000 ns, the border: column 2
  file.Photon(line + 299, 399);  // 7499.9375 ns: column 2
  file.Photon(line + 300, 0);    // exactly Ende
  file.Photon(line + 300, 1);    // after Ende
  file.Marker(line + 400);
  TSTPLong record = LoadOk(file);
  EXPECT_EQ(Samples(record), (std::vector<std::int32_t>{2, 2, 0, 0}));
  EXPECT_EQ(Samples(record), ReferenceImage(file));
}

TEST_F(Pt3Test, OverflowsAddWrapArounds) {
  // A line of 4 x 65536 syncs, 4 pixels: a photon after three overflows
  // lies in the last pixel.
  Pt3File file;
  file.pixX = 4;
  file.pixY = 1;
  for (int i = 0; i < 3; ++i) file.Overflow();
  file.events.push_back(0x10000000u | 100);  // photon, channel 1, NumSync 100
  file.Overflow();
  file.events.push_back(0xF0040000u);  // marker 4, NumSync 0: sync 4 x 65536
  EXPECT_EQ(Samples(LoadOk(file)), (std::vector<std::int32_t>{0, 0, 0, 1}));
}

TEST_F(Pt3Test, RowsRunFromLastLineToFirst) {
  // Line k holds k photons in column 1; line 5 exceeds PixY 4 and a marker
  // with other bits also ends a line. Photons after the last marker are not
  // counted.
  Pt3File file;
  file.pixX = 2;
  file.pixY = 4;
  std::uint64_t sync = 0;
  for (int line = 1; line <= 6; ++line) {
    for (int i = 0; i < line; ++i) file.Photon(sync + 10 + i);
    sync += 1000;
    file.Marker(sync, line == 2 ? 0x801 : 4);
  }
  file.Photon(sync + 10);
  TSTPLong record = LoadOk(file);
  // Row 1 is line 4, row 4 is line 1.
  EXPECT_EQ(Samples(record), (std::vector<std::int32_t>{4, 0, 3, 0, 2, 0, 1, 0}));
  EXPECT_EQ(record.Min, 0);
  EXPECT_EQ(record.Max, 4);
  EXPECT_EQ(record.ZWert, "4 a.u.");
  EXPECT_EQ(Samples(record), ReferenceImage(file));
}

TEST_F(Pt3Test, IllegalChannelsAreReportedAndCounted) {
  Pt3File file;
  file.pixX = 1;
  file.pixY = 1;
  file.Photon(10, 0, 0);
  file.Photon(20, 0, 7);
  file.Photon(30, 0, 4);
  file.Marker(100);
  file.Photon(110, 0, 14);  // after the last marker: reported, not counted
  ::testing::internal::CaptureStdout();
  TSTPLong record = LoadOk(file);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "illegal channel\nillegal channel\nillegal channel\n");
  EXPECT_EQ(Samples(record), std::vector<std::int32_t>{3});
}

TEST_F(Pt3Test, IllegalChannelsAreCountedInsteadOfPrintedWhenAsked) {
  // A damaged file may hold millions of such records: the command line
  // wants one count, not a line each. Enough records to cross the batches in
  // which the lines are written.
  Pt3File file;
  file.pixX = 1;
  file.pixY = 1;
  for (int i = 0; i < 10000; ++i) file.Photon(10 + i, 0, 0);
  file.Marker(20000);
  LoadHooks hooks;
  std::vector<std::uint64_t> counts;
  hooks.illegalChannels = [&](std::uint64_t count) { counts.push_back(count); };
  ::testing::internal::CaptureStdout();
  TSTPLong record;
  EXPECT_TRUE(Load(Write(file), record, hooks));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(counts, std::vector<std::uint64_t>{10000});
  EXPECT_EQ(Samples(record), std::vector<std::int32_t>{10000});
}

TEST_F(Pt3Test, HooksInOrder) {
  struct Case {
    std::uint32_t records;
    std::uint32_t step;
  };
  for (const Case& c : {Case{50, 1}, Case{1000, 10}, Case{1099, 10}, Case{1, 1}}) {
    SCOPED_TRACE(c.records);
    Pt3File file;
    file.pixX = file.pixY = 1;
    for (std::uint32_t i = 0; i < c.records; ++i) file.Photon(i);
    HookLog log;
    TSTPLong record;
    ASSERT_TRUE(Load(Write(file), record, log.Hooks()));
    std::vector<std::string> expected = {
        "yield", "yield", "show Load and Process File .pt3 file " + std::to_string(c.records)};
    for (std::uint32_t r = c.step; r <= c.records; r += c.step) {
      expected.push_back("progress " + std::to_string(r));
      expected.push_back("yield");
    }
    expected.push_back("hide");
    EXPECT_EQ(log.calls, expected);
  }
}

TEST_F(Pt3Test, ErrorAfterShowingProgressHidesIt) {
  Pt3File file = OnePhotonPerPixel(4, 4);
  HookLog log;
  log.onProgress = [](std::uint32_t position) {
    if (position == 5) throw std::runtime_error("cancelled");
  };
  TSTPLong record = Sentinel<TSTPLong>();
  EXPECT_THROW(Load(Write(file), record, log.Hooks()), std::runtime_error);
  ASSERT_FALSE(log.calls.empty());
  EXPECT_EQ(log.calls.back(), "hide");
  ExpectUntouched(record);
}

TEST_F(Pt3Test, MissingRecordsAreAnErrorNamingTheFile) {
  for (std::uint32_t announced : {17u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(announced);
    Pt3File file = OnePhotonPerPixel(4, 4);  // 16 photons and 4 markers
    file.events.resize(16);
    file.announcedRecords = announced;
    const std::string path = Write(file, "truncated.pt3");
    HookLog log;
    ExpectFailedRead<TSTPLong>([&](TSTPLong& record) { Load(path, record, log.Hooks()); }, {path});
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "hide"),
              std::count_if(log.calls.begin(), log.calls.end(),
                            [](const std::string& call) { return call.starts_with("show"); }));
  }
  // Bytes after the announced records are not read.
  Pt3File file = OnePhotonPerPixel(2, 2);
  file.announcedRecords = 3;
  EXPECT_EQ(Samples(LoadOk(file)), (std::vector<std::int32_t>{0, 0, 1, 1}));
}

TEST_F(Pt3Test, UnsortedAndDegenerateLinesStayInBounds) {
  // Markers going back in time, zero-length lines, photons of a line at
  // sync counts before its start: nothing is counted where the window is
  // empty, and nothing crashes.
  Pt3File file;
  file.pixX = 3;
  file.pixY = 5;
  file.tStartTo = -0.5f;
  file.events = {
      0x10000000u | 500, 0xF0040000u | 600,                     // line 1
      0x10000000u | 100, 0xF0040000u | 200,                     // line 2: runs backwards
      0xF0040000u | 200,                                        // line 3: zero length
      0x1FFF0000u | 10,  0x10000000u | 0,   0xF0040000u | 300,  // line 4
      0x10000000u | 250, 0xF0040000u | 400,                     // line 5
  };
  TSTPLong record = LoadOk(file);
  EXPECT_EQ(Samples(record), ReferenceImage(file));
}

// Random files with many photons, many of them placed at or next to the
// pixel borders and the window ends of their line, decoded by LoadPT3 and by
// the plain extended-precision decoder.
class RandomFiles {
 public:
  explicit RandomFiles(std::uint64_t seed) : random_(seed) {}

  Pt3File Make(bool dyadic, std::uint64_t photonsPerLine, std::uint64_t firstSync) {
    Pt3File file;
    file.pixX = Int(1, 300);
    file.pixY = Int(1, 6);
    file.acceleration = Pick<std::int32_t>({0, 0, 3, 10, 25, 50, -20});
    file.pattern = Int(0, 1);
    file.dimensions = Int(0, 1) ? 3 : 2;
    if (dyadic) {
      // Borders fall exactly on representable times.
      file.cntRate0 = 40000000;
      file.resolution = Pick<float>({0.0625f, 0.25f, 0x1p-10f});
      const auto window = Pick<std::pair<float, float>>({{0, 1}, {0.25f, 0.75f}, {0.125f, 0.5f}});
      file.tStartTo = window.first;
      file.tStopTo = window.second;
    } else {
      file.cntRate0 = Int(1000000, 100000000);
      file.resolution = Pick<float>({0.004f, 0.008f, 1e-15f, static_cast<float>(Real(0, 0.1))});
      file.tStartTo = static_cast<float>(Real(-0.1, 0.5));
      file.tStopTo = file.tStartTo + static_cast<float>(Real(0.01, 0.7));
    }
    const long double sp = 1e9L / file.cntRate0;
    const long double zone = static_cast<long double>(file.acceleration) / 100 * file.pixX;
    const std::int64_t pixXReal = file.pixX + static_cast<std::int64_t>(zone * 2);

    std::uint64_t sync = firstSync;
    long double lineStart = 0;
    const int lines = file.pixY + Int(0, 2);
    for (int k = 1; k <= lines; ++k) {
      const std::uint64_t length =
          (dyadic || Int(0, 1)) ? pixXReal * Int(1, 3000) : Int(1000, 5000000);
      const std::uint64_t end = sync + length;
      std::vector<std::pair<std::uint64_t, std::uint32_t>> photons;
      for (std::uint64_t i = 0; i < photonsPerLine; ++i)
        photons.emplace_back(Int(sync, end), Int(0, 4095));
      // Times of the borders as the reader computes them.
      const long double trueEnd = static_cast<long double>(end) * sp;
      const long double lineTime = trueEnd - lineStart;
      const long double intReal =
          (k == 1 ? static_cast<long double>(file.tStopTo)
                  : static_cast<long double>(file.tStopTo) - file.tStartTo) *
          lineTime / pixXReal;
      const long double start = k == 1 ? 0 : file.tStartTo * lineTime;
      const long double ende = file.tStopTo * lineTime;
      std::vector<long double> borders = {start, ende};
      for (std::int64_t j = 1; j < pixXReal; ++j) borders.push_back(start + j * intReal);
      for (long double border : borders) {
        const long double at = lineStart + border;
        if (!(at > 0)) continue;
        const auto near = static_cast<std::uint64_t>(at / sp);
        const long double rest = at - near * sp;
        const auto bin = static_cast<std::int64_t>(std::llround(rest / file.resolution));
        for (std::uint64_t s : {near - 1, near, near + 1})
          for (std::int64_t d : {std::int64_t{0}, bin - 1, bin, bin + 1})
            if (s >= sync && s <= end && d >= 0 && d <= 4095)
              photons.emplace_back(s, static_cast<std::uint32_t>(d));
      }
      std::sort(photons.begin(), photons.end());
      for (const auto& [s, d] : photons) file.Photon(s, d, Int(1, 4));
      file.Marker(end);
      lineStart = trueEnd;
      sync = end;
    }
    for (int i = 0; i < 3; ++i) file.Photon(sync + Int(0, 1000));
    return file;
  }

  std::int64_t Int(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
  }
  double Real(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random_);
  }
  template <typename T>
  T Pick(std::initializer_list<T> values) {
    return values.begin()[Int(0, static_cast<std::int64_t>(values.size()) - 1)];
  }

 private:
  std::mt19937_64 random_;
};

TEST_F(Pt3Test, BinningMatchesExtendedPrecision) {
  RandomFiles random(20240601);
  std::uint64_t counted = 0;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    const bool dyadic = i % 2 == 0;
    // Some files start late (long absolute times) or have long lines that
    // cross the 1 MiB blocks of the reader.
    const std::uint64_t firstSync = i % 5 == 1 ? (std::uint64_t{1} << 34) + 12345 : 0;
    const std::uint64_t photons = i % 7 == 3 ? 150000 : 3000;
    const Pt3File file = random.Make(dyadic, photons, firstSync);
    const TSTPLong record = LoadOk(file);
    const std::vector<std::int32_t> expected = ReferenceImage(file);
    ASSERT_EQ(Samples(record), expected);
    for (std::int32_t count : expected) counted += count;
  }
  EXPECT_GT(counted, 100000u);  // the comparison is not between empty images
}

// Scan lines of photons at random sync counts, each closed by its marker.
struct RandomLines {
  Pt3File& file;
  std::mt19937_64 random;
  std::uint64_t sync = 0;  // where the next line starts

  // A line of `length` syncs holding `photons` photons with random arrival
  // bins, each on the channel `channel()` picks.
  void Add(
      std::uint64_t photons, std::uint64_t length,
      const std::function<std::uint32_t()>& channel = [] { return 1u; }) {
    std::vector<std::uint64_t> syncs(photons);
    for (auto& s : syncs) s = sync + random() % length;
    std::sort(syncs.begin(), syncs.end());
    for (std::uint64_t s : syncs) {
      const auto dtime = static_cast<std::uint32_t>(random() % 4096);
      file.Photon(s, dtime, channel());
    }
    sync += length;
    file.Marker(sync);
  }
};

TEST_F(Pt3Test, LineLongerThanTheBufferIsReadAgain) {
  // A first line of 5 million photons is read a second time from the file;
  // the lines around it must not notice.
  Pt3File file;
  file.pixX = 64;
  file.pixY = 3;
  file.acceleration = 10;
  file.cntRate0 = 39999731;
  file.tStartTo = 0.1f;
  file.tStopTo = 0.9f;
  RandomLines lines{file, std::mt19937_64(7)};
  for (std::uint64_t photons : {5000000, 1000, 300000, 20}) lines.Add(photons, 50000000);
  const TSTPLong record = LoadOk(file);
  EXPECT_EQ(Samples(record), ReferenceImage(file));
  EXPECT_GT(record.Max, 1000);
}

TEST_F(Pt3Test, LargeFileDecodedInTwoPartsMatches) {
  // Above 4 Mi records the file is decoded by two threads, split in the
  // middle of a line. The image, the progress positions and the "illegal
  // channel" lines must be those of one decoder.
  Pt3File file;
  file.pixX = 200;
  file.pixY = 60;
  file.acceleration = 7;
  file.pattern = 1;
  file.dimensions = 3;
  file.cntRate0 = 39999731;
  file.resolution = 0.004f;
  file.tStartTo = 0.05f;
  file.tStopTo = 0.93f;
  RandomLines lines{file, std::mt19937_64(11)};
  std::uint64_t illegal = 0;
  const auto channel = [&]() -> std::uint32_t {
    if (lines.random() % 1000 != 0) return 1 + lines.random() % 4;
    ++illegal;
    return 0;
  };
  for (int line = 0; line < 64; ++line) {
    const std::uint64_t length = 3000000 + lines.random() % 1000;
    const std::uint64_t photons = 50000 + lines.random() % 40000;
    lines.Add(photons, length, channel);
  }
  ASSERT_GT(file.events.size(), std::size_t{1} << 22);
  ASSERT_GT(illegal, 0u);
  const std::string path = Write(file);
  HookLog log;
  TSTPLong record;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(Load(path, record, log.Hooks()));
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(output.size(), illegal * std::string("illegal channel\n").size());
  EXPECT_EQ(Samples(record), ReferenceImage(file));

  std::vector<std::string> expected = {
      "yield", "yield",
      "show Load and Process File .pt3 file " + std::to_string(file.events.size())};
  const std::uint64_t step = file.events.size() / 100;
  for (std::uint64_t r = step; r <= file.events.size(); r += step) {
    expected.push_back("progress " + std::to_string(r));
    expected.push_back("yield");
  }
  expected.push_back("hide");
  EXPECT_EQ(log.calls, expected);
}

}  // namespace
}  // namespace rastelo
