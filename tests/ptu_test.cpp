// PicoQuant PTU files: the count image of every T3 record layout, lines
// and frames from the image tags' markers, bidirectional scans, long lines
// read twice, every tag as a header value, and the files that cannot be
// read (no image tags, T2 records) or are damaged.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "expecterror.h"
#include "heightmap/endian.h"
#include "processing/photonsums.h"
#include "readers/loadptu.h"
#include "readers/ptulayout.h"
#include "testutil.h"
#include "tools/generators.h"
#include "tools/ptuwriter.h"

namespace rastelo {
namespace {

using gen::PtuEvent;
using gen::PtuTag;
using testing::ExpectError;
using testing::TempDir;

constexpr std::uint32_t kStart = 1u << 0, kStop = 1u << 1, kFrame = 1u << 2;

std::vector<PtuTag> ImageTags(std::int64_t columns, std::int64_t rows, bool biDirect = false) {
  return {{"MeasDesc_GlobalResolution", 25e-9},
          {"MeasDesc_Resolution", 5e-12},
          {"ImgHdr_PixX", columns},
          {"ImgHdr_PixY", rows},
          {"ImgHdr_PixResol", 0.1},
          {"ImgHdr_LineStart", std::int64_t{1}},
          {"ImgHdr_LineStop", std::int64_t{2}},
          {"ImgHdr_Frame", std::int64_t{3}},
          {"ImgHdr_BiDirect", biDirect},
          {"HW_Type", std::string("TestHarp")}};
}

// Lines of 4 pixels of 1000 syncs: pixel x of a line gets `counts[line][x]`
// photons. Lines are 3000 syncs apart, more than an overflow period of the
// HydraHarp layouts.
std::vector<PtuEvent> Scan(const std::vector<std::vector<int>>& counts, std::uint64_t first = 5) {
  std::vector<PtuEvent> events{{true, first - 1, kFrame, 0}};
  std::uint64_t sync = first;
  for (const auto& line : counts) {
    events.push_back({true, sync, kStart, 0});
    for (std::size_t x = 0; x < line.size(); ++x)
      for (int k = 0; k < line[x]; ++k)
        events.push_back({false, sync + 1000 * x + 10 * static_cast<std::uint64_t>(k), 1, 7});
    sync += 1000 * line.size();
    events.push_back({true, sync, kStop, 0});
    sync += 3000;
  }
  return events;
}

ReadResult Read(const std::string& path, bool fields = false) {
  LoadHooks hooks;
  return ReadPTU({path, hooks, fields});
}

std::vector<std::int32_t> Samples(const ReadResult& result) {
  const auto& image = std::get<TSTPLong>(result.record);
  return {image.Data.begin(), image.Data.end()};
}

TEST(Ptu, CountsThePhotonsOfEveryRecordLayoutIntoTheirPixels) {
  TempDir dir;
  const std::vector<std::vector<int>> counts{{1, 0, 2, 3}, {0, 4, 0, 1}, {2, 2, 2, 2}};
  // Row 1 is the bottom, the last line scanned.
  const std::vector<std::int32_t> expected{2, 2, 2, 2, 0, 4, 0, 1, 1, 0, 2, 3};
  for (std::int64_t type : {ptu::kPicoHarpT3, ptu::kHydraHarpT3, ptu::kHydraHarp2T3,
                            ptu::kTimeHarp260NT3, ptu::kTimeHarp260PT3, ptu::kGenericT3}) {
    SCOPED_TRACE(type);
    const std::string path = dir / "a.ptu";
    // A start far beyond one overflow period of each layout.
    gen::WritePtu(path, type, ImageTags(4, 3), gen::PtuRecords(type, Scan(counts, 200000)));
    const ReadResult result = Read(path);
    EXPECT_EQ(Samples(result), expected);
    const auto& image = std::get<TSTPLong>(result.record);
    EXPECT_EQ(image.XWert, "400 nm");
    EXPECT_EQ(image.YWert, "300 nm");
    EXPECT_EQ(image.Min, 0);
    EXPECT_EQ(image.Max, 4);
  }
}

TEST(Ptu, SumsFramesDropsExtraLinesAndMirrorsBidirectionalLines) {
  TempDir dir;
  const std::string path = dir / "a.ptu";
  // Two frames of two lines, the second frame with a third line too many.
  auto events = Scan({{1, 0, 0, 0}, {0, 0, 0, 2}});
  auto second = Scan({{1, 0, 0, 0}, {0, 0, 0, 2}, {5, 5, 5, 5}}, events.back().sync + 10);
  // Photons outside a line are not counted.
  events.push_back({false, events.back().sync + 5, 1, 0});
  events.insert(events.end(), second.begin(), second.end());
  gen::WritePtu(path, ptu::kGenericT3, ImageTags(4, 2), gen::PtuRecords(ptu::kGenericT3, events));
  EXPECT_EQ(Samples(Read(path)), (std::vector<std::int32_t>{0, 0, 0, 4, 2, 0, 0, 0}));
  gen::WritePtu(path, ptu::kGenericT3, ImageTags(4, 2, true),
                gen::PtuRecords(ptu::kGenericT3, events));
  EXPECT_EQ(Samples(Read(path)), (std::vector<std::int32_t>{4, 0, 0, 0, 2, 0, 0, 0}));
}

TEST(Ptu, ReadsALineOfMorePhotonsThanItKeepsASecondTime) {
  TempDir dir;
  const std::string path = dir / "long.ptu";
  // 2^22 + 3 photons in the line's third pixel, more than are kept.
  std::vector<PtuEvent> events{{true, 10, kStart, 0}};
  const std::uint64_t photons = (std::uint64_t{1} << 22) + 3;
  for (std::uint64_t k = 0; k < photons; ++k) events.push_back({false, 10 + 2000000 + k / 8, 1, 0});
  events.push_back({true, 10 + 4000000, kStop, 0});
  gen::WritePtu(path, ptu::kHydraHarp2T3, ImageTags(4, 1),
                gen::PtuRecords(ptu::kHydraHarp2T3, events));
  EXPECT_EQ(Samples(Read(path)),
            (std::vector<std::int32_t>{0, 0, static_cast<std::int32_t>(photons), 0}));
}

TEST(Ptu, FeedsEveryCountedPhotonToTheLifetimeSums) {
  TempDir dir;
  const std::string path = dir / "a.ptu";
  const std::vector<std::vector<int>> counts{{1, 0, 2, 3}, {0, 4, 0, 1}};
  for (std::int64_t type : {ptu::kPicoHarpT3, ptu::kGenericT3}) {
    SCOPED_TRACE(type);
    gen::WritePtu(path, type, ImageTags(4, 2, true), gen::PtuRecords(type, Scan(counts)));
    PhotonSums sums;
    LoadHooks hooks;
    hooks.photons = &sums;
    const ReadResult result = ReadPTU({path, hooks});
    const auto samples = Samples(result);
    EXPECT_EQ(sums.Layout().steps, type == ptu::kPicoHarpT3 ? 4096u : 32768u);
    EXPECT_DOUBLE_EQ(sums.Layout().syncPeriod, 25);
    for (std::size_t pixel = 0; pixel < samples.size(); ++pixel) {
      EXPECT_EQ(sums.Count(pixel), static_cast<std::uint64_t>(samples[pixel])) << pixel;
      EXPECT_EQ(sums.StepSum(pixel), 7 * sums.Count(pixel)) << pixel;  // every photon in bin 7
    }
    EXPECT_EQ(sums.Decay()[7], 11u);
  }
}

// A photon d syncs into a line of D syncs and C columns lies in column
// floor(d * C / D): lines with a photon at every sync, of lengths that C
// does not divide, put photons on each side of every column border, and
// the count of each column is that closed form. Other markers inside a
// line are passed over.
TEST(Ptu, PutsThePhotonsAtEveryColumnBorderIntoTheirExactColumns) {
  TempDir dir;
  const std::string path = dir / "borders.ptu";
  constexpr std::int64_t kColumns = 7;
  const std::vector<std::uint64_t> lengths{3001, 2999, 7000, 7 * 1024 + 3};
  for (std::int64_t type : {ptu::kPicoHarpT3, ptu::kHydraHarpT3, ptu::kGenericT3})
    for (const bool biDirect : {false, true}) {
      SCOPED_TRACE(std::to_string(type) + (biDirect ? " bidirectional" : ""));
      std::vector<PtuEvent> events{{true, 1, kFrame, 0}};
      std::vector<std::int32_t> expected(kColumns * lengths.size(), 0);
      std::uint64_t sync = 70000;
      for (std::size_t line = 0; line < lengths.size(); ++line) {
        const std::uint64_t length = lengths[line];
        events.push_back({true, sync, kStart, 0});
        for (std::uint64_t d = 0; d < length; ++d) {
          events.push_back({false, sync + d, 1, static_cast<std::uint32_t>(d % 50)});
          if (d == length / 3) events.push_back({true, sync + d, 1u << 3, 0});  // no line marker
          auto x = static_cast<std::int64_t>(d * kColumns / length);
          if (biDirect && line % 2 == 1) x = kColumns - 1 - x;
          // The first line is the top row, the last in the buffer.
          ++expected[(lengths.size() - 1 - line) * kColumns + static_cast<std::size_t>(x)];
        }
        sync += length;
        events.push_back({true, sync, kStop, 0});
        events.push_back({false, sync, 1, 0});  // at the stop: outside the line
        sync += 5000;
      }
      gen::WritePtu(path, type,
                    ImageTags(kColumns, static_cast<std::int64_t>(lengths.size()), biDirect),
                    gen::PtuRecords(type, events));
      EXPECT_EQ(Samples(Read(path)), expected);
    }
}

// With one harmonic the decoder sums runs of one column's photons several
// at a time; with two, photon by photon. Both must give the same sums.
TEST(Ptu, SumsOfRunsOfPhotonsEqualThePhotonByPhotonSums) {
  TempDir dir;
  gen::SampleShape shape;
  shape.columns = 64;
  shape.rows = 32;
  shape.records = 400000;
  const std::string path = gen::GeneratePtu(dir / "g", shape);
  for (const int cubeBins : {0, 50}) {
    SCOPED_TRACE(cubeBins);
    LifetimeOptions options;
    options.gateFrom = 1.5;  // a gate that cuts runs
    options.gateTo = 4.5;
    options.cubeBins = cubeBins;
    PhotonSums runs(options);
    options.harmonics = {1, 2};
    PhotonSums byPhoton(options);
    for (PhotonSums* sums : {&runs, &byPhoton}) {
      LoadHooks hooks;
      hooks.photons = sums;
      ReadPTU({path, hooks});
    }
    const std::size_t pixels = static_cast<std::size_t>(runs.Columns()) * runs.Rows();
    ASSERT_GT(runs.Count(pixels / 2), 20u);
    for (std::size_t p = 0; p < pixels; ++p) {
      ASSERT_EQ(runs.Count(p), byPhoton.Count(p)) << p;
      ASSERT_EQ(runs.StepSum(p), byPhoton.StepSum(p)) << p;
      ASSERT_EQ(runs.CosSum(p, 0), byPhoton.CosSum(p, 0)) << p;
      ASSERT_EQ(runs.SinSum(p, 0), byPhoton.SinSum(p, 0)) << p;
    }
    EXPECT_EQ(runs.Decay(), byPhoton.Decay());
    EXPECT_TRUE(runs.Cube() == byPhoton.Cube());
  }
}

TEST(Ptu, GivesEveryTagAsAHeaderValue) {
  TempDir dir;
  const std::string path = dir / "a.ptu";
  auto tags = ImageTags(4, 1);
  tags.push_back({"UsrHeadName", std::string("Channel 1"), 2});
  gen::WritePtu(path, ptu::kGenericT3, tags,
                gen::PtuRecords(ptu::kGenericT3, Scan({{1, 1, 1, 1}})));
  const ReadResult result = Read(path, true);
  auto find = [&](std::string_view name) -> const HeaderValue* {
    for (const HeaderValue& v : result.fields)
      if (v.name == name) return &v;
    return nullptr;
  };
  ASSERT_EQ(result.fields.size(), tags.size() + 2);  // with the record type and count
  ASSERT_NE(find("ImgHdr_PixX"), nullptr);
  EXPECT_EQ(std::get<std::int64_t>(find("ImgHdr_PixX")->value), 4);
  EXPECT_EQ(std::get<double>(find("MeasDesc_GlobalResolution")->value), 25e-9);
  EXPECT_EQ(std::get<std::string>(find("HW_Type")->value), "TestHarp");
  EXPECT_EQ(std::get<std::string>(find("UsrHeadName(2)")->value), "Channel 1");
  EXPECT_EQ(std::get<std::int64_t>(find("TTResultFormat_TTTRRecType")->value), ptu::kGenericT3);
}

TEST(Ptu, CountsEveryPhotonOfTheGeneratorsFiles) {
  TempDir dir;
  gen::SampleShape shape;
  shape.columns = 40;
  shape.rows = 30;
  shape.records = 50000;
  const std::string path = gen::GeneratePtu(dir / "g", shape);
  const auto samples = Samples(Read(path));
  const auto counted = std::accumulate(samples.begin(), samples.end(), std::int64_t{0});
  // Every photon of the file lies inside its line.
  const std::string bytes = testing::ReadFile(path);
  std::int64_t photons = 0;
  for (std::size_t at = bytes.find(ptu::kHeaderEnd) + ptu::kTagBytes; at + 4 <= bytes.size();
       at += 4)
    photons +=
        ptu::DecodeHydraHarp(LoadLE<std::uint32_t>(&bytes[at]), false).kind == ptu::Event::Photon;
  EXPECT_GT(photons, 10000);
  EXPECT_EQ(counted, photons);
}

TEST(Ptu, RefusesFilesItCannotReadAndDamagedFilesNamingThem) {
  TempDir dir;
  const std::string path = dir / "bad.ptu";
  const auto records = gen::PtuRecords(ptu::kGenericT3, Scan({{1, 1, 1, 1}}));
  auto withoutTag = [](std::string_view name) {
    auto tags = ImageTags(4, 1);
    std::erase_if(tags, [&](const PtuTag& t) { return t.name == name; });
    return tags;
  };
  // Not readable at all.
  gen::WritePtu(path, ptu::kGenericT3, withoutTag("ImgHdr_PixX"), records);
  ExpectError<CannotRead>([&] { Read(path); }, {path, "not an imaging PTU file"});
  gen::WritePtu(path, 0x00010207, ImageTags(4, 1), records);  // T2 records
  ExpectError<CannotRead>([&] { Read(path); }, {path, "0x00010207", "not T3 records"});
  testing::WriteFile(path, "PQTTTX\0\0garbage garbage");
  ExpectError<CannotRead>([&] { Read(path); }, {path, "not a PTU file"});
  ExpectError<CannotRead>([&] { Read(dir / "missing.ptu"); }, {"missing.ptu"});
  // Sizes a few header bytes would make gigabytes of: more than 2^26 pixels,
  // more lines than records (each line ends with a marker record).
  gen::WritePtu(path, ptu::kGenericT3, ImageTags(60000, 60000), records);
  ExpectError<CannotRead>([&] { Read(path); }, {path, "60000 x 60000 is out of range"});
  gen::WritePtu(path, ptu::kGenericT3, ImageTags(4, 60000), records);
  ExpectError<Error, CannotRead>([&] { Read(path); }, {path, "60000 lines", "marker record"});

  // Damaged.
  gen::WritePtu(path, ptu::kGenericT3, ImageTags(4, 1), records);
  const std::string whole = testing::ReadFile(path);
  testing::WriteFile(path, whole.substr(0, whole.size() - 6));
  ExpectError<Error, CannotRead>([&] { Read(path); }, {path, "announces"});
  const std::size_t end = whole.find("Header_End");
  testing::WriteFile(path, whole.substr(0, end - 4));
  ExpectError<Error, CannotRead>([&] { Read(path); }, {path, "ends before its Header_End"});
  std::string longString = whole;
  const std::size_t hw = longString.find("HW_Type");
  longString[hw + 40 + 5] = '\x7F';  // a string length of terabytes
  testing::WriteFile(path, longString);
  ExpectError<Error, CannotRead>([&] { Read(path); }, {path, "beyond the file's end"});
  std::string unknownType = whole;
  unknownType[hw + 36] = '\x55';
  testing::WriteFile(path, unknownType);
  ExpectError<Error, CannotRead>([&] { Read(path); }, {path, "unknown type"});
}

}  // namespace
}  // namespace rastelo
