// The GWY writer: the nesting and sizes of Gwyddion's format (gwylayout.h),
// the samples in Gwyddion's order, and our GWY reader's reading of every
// file it writes. Gwyddion itself reads the files in tests/interop.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "expecterror.h"
#include "gwytree.h"
#include "heightmap/finiterange.h"
#include "heightmap/gwylayout.h"
#include "heightmap/savegwy.h"
#include "readers/loadgwy.h"
#include "testutil.h"

namespace rastelo {
namespace {
using testing::ReadFile;
using testing::TempDir;

std::uint32_t U32At(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

TEST(GwyWriter, ObjectsNestWithTheirSizesAndTheSamplesEndTheFile) {
  TempDir dir;
  TSTPWord record;
  record.Resize(3, 2);
  const std::int16_t samples[] = {1, 2, 3, 4, 5, -6};  // row 1, then row 2
  std::copy(std::begin(samples), std::end(samples), record.Data.begin());
  GwyChannel channel;
  channel.xReal = 3e-7;
  channel.yReal = 2e-7;
  channel.xyUnit = "m";
  channel.zUnit = "m";
  channel.title = "a.tf0";
  channel.meta = {{"Field X Size in nm", " 300 nm"}, {"Caf\xE9", "\xB5m"}};
  SaveGWY(dir / "a.gwy", channel, View(record), 0.5);
  const std::string file = ReadFile(dir / "a.gwy");

  ASSERT_EQ(file.substr(0, 4), gwy::kMagic);
  const std::string top = std::string(gwy::kContainer) + '\0';
  ASSERT_EQ(file.substr(4, top.size()), top);
  // The top object's size counts every byte after it.
  EXPECT_EQ(U32At(file, 4 + top.size()), file.size() - 4 - top.size() - 4);
  // Latin-1 texts as UTF-8.
  EXPECT_NE(file.find(std::string("Caf\xC3\xA9\0\x73\xC2\xB5m", 11)), std::string::npos);
  // The data field's size counts its components and samples, which end the file.
  const std::string fieldName = std::string(gwy::kDataField) + '\0';
  const std::size_t field = file.find(fieldName);
  ASSERT_NE(field, std::string::npos);
  EXPECT_EQ(U32At(file, field + fieldName.size()), file.size() - field - fieldName.size() - 4);
  const std::size_t data = file.size() - 6 * sizeof(double);
  EXPECT_EQ(U32At(file, data - 4), 6u);
  EXPECT_EQ(file.substr(data - 10, 6), std::string("data\0D", 6));
  // Gwyddion's top row is the last row; each row from column 1 on.
  std::vector<double> values(6);
  std::memcpy(values.data(), file.data() + data, 6 * sizeof(double));
  EXPECT_EQ(values, (std::vector<double>{2, 2.5, -3, 0.5, 1, 1.5}));
}

// What the reader gives of a file the writer wrote: the samples times the
// scale in the record's own order, the extents, units, title and metadata.
template <typename T>
void ExpectReadBack(const THeightMap<T>& record, const GwyChannel& channel, double scale) {
  TempDir dir;
  SaveGWY(dir / "back.gwy", channel, View(record), scale);
  const ChannelFile file = LoadGwyddion(dir / "back.gwy");
  ASSERT_EQ(file.channels.size(), 1u);
  const ImageChannel& read = file.channels[0];
  ASSERT_EQ(read.samples.SizeX, record.SizeX);
  ASSERT_EQ(read.samples.SizeY, record.SizeY);
  // Bit for bit: NaN, the holes of a height image, equals no number.
  std::vector<double> want, got(read.samples.Data.begin(), read.samples.Data.end());
  for (const T sample : record.Data) want.push_back(static_cast<double>(sample) * scale);
  EXPECT_EQ(0, std::memcmp(got.data(), want.data(), want.size() * sizeof(double)));
  // The extremes of the finite samples.
  const FiniteRange range = FindFiniteRange(std::span<const double>(want));
  EXPECT_EQ(read.samples.Min, range.min);
  EXPECT_EQ(read.samples.Max, range.max);
  EXPECT_EQ(read.xReal, channel.xReal);
  EXPECT_EQ(read.yReal, channel.yReal);
  EXPECT_EQ(read.unit, channel.zUnit);
  EXPECT_EQ(read.title, Latin1ToUtf8(channel.title));
  for (const auto& [name, value] : channel.meta) {
    SCOPED_TRACE(name);
    const std::string key = std::string(gwy::kChannelMeta) + "/" + Latin1ToUtf8(name);
    bool found = false;
    for (const HeaderValue& v : file.metadata)
      if (v.name == key) found = std::get<std::string>(v.value) == Latin1ToUtf8(value);
    EXPECT_TRUE(found) << key;
  }
}

TEST(GwyWriter, OurReaderReadsEveryKindItWritesBack) {
  GwyChannel heights;
  heights.xReal = 3.2e-7;
  heights.yReal = 2.4000000000000001e-7;  // a length of no short decimal
  heights.xyUnit = "m";
  heights.zUnit = "m";
  heights.title =
      "Topograf\xED"
      "a";
  heights.meta = {{"Bias", "0.5 V"}, {"Caf\xE9", "\xB5m"}};
  GwyChannel counts = heights;
  counts.zUnit = "";
  counts.title = "counts";

  {
    SCOPED_TRACE("doubles, a row longer than a block of the writer");
    TSTPDouble record;
    record.Resize(9000, 2);  // rows cross the writer's blocks of 8192 samples
    for (std::size_t i = 0; i < record.Data.size(); ++i)
      record.Data[i] = 1e-9 * static_cast<double>(i % 977) - 3.25e-7;
    // Holes, and the extremes in the first row, which the file holds last.
    record.Data[5] = NAN;
    record.Data[6] = -INFINITY;
    record.Data[17000] = INFINITY;
    record.Data[8999] = -4e-7;
    record.Data[3] = 6e-7;
    ExpectReadBack(record, heights, 1);
  }
  {
    SCOPED_TRACE("doubles, many blocks of the reader and an odd last one");
    TSTPDouble record;
    record.Resize(4100, 67);
    for (std::size_t i = 0; i < record.Data.size(); ++i)
      record.Data[i] = static_cast<double>(i) * 0.5 - 1e5;
    ExpectReadBack(record, heights, 1);
  }
  {
    SCOPED_TRACE("16-bit heights with their step");
    TSTPWord record;
    record.Resize(5, 3);
    const std::int16_t samples[] = {-32768, -1, 0, 1, 32767, 7, 8, 9, 10, 11, -5, -6, -7, -8, -9};
    std::copy(std::begin(samples), std::end(samples), record.Data.begin());
    ExpectReadBack(record, heights, 1.52587890625e-13);
  }
  {
    SCOPED_TRACE("32-bit counts");
    TSTPLong record;
    record.Resize(2, 4);
    const std::int32_t samples[] = {0, 1, 2147483647, 65536, 3, 4, 5, 6};
    std::copy(std::begin(samples), std::end(samples), record.Data.begin());
    ExpectReadBack(record, counts, 1);
  }
}

// Graphs stand beside the channels as Gwyddion keeps them (tests/interop
// has Gwyddion read them back): numbered from 1, each with its title, units,
// axis labels and curves of x and y values; our reader reads the channels
// of such a file as of one without graphs.
TEST(GwyWriter, GraphsStandBesideTheChannelsWithTheirCurves) {
  TempDir dir;
  TSTPDouble record;
  record.Resize(3, 2);
  for (std::size_t i = 0; i < record.Data.size(); ++i) record.Data[i] = 1e-9 * double(i);
  GwyImage image;
  image.channel.xReal = 3e-7;
  image.channel.yReal = 2e-7;
  image.channel.xyUnit = "m";
  image.channel.zUnit = "m";
  image.channel.title = "heights";
  image.data = View(record);
  const std::vector<double> x1{4e-12, 1.2e-11, 2e-11}, y1{0, 7, 3}, x2{0.5}, y2{-1.25};
  const std::vector<GwyGraph> graphs{{"Caf\xE9 decay",
                                      "s",
                                      "",
                                      "arrival time",
                                      "photons",
                                      {{"first", x1, y1}, {"second", x2, y2}}},
                                     {"another", "m", "m", "x", "z", {{"only", x2, y2}}}};
  SaveGWYChannels(dir / "g.gwy", {image}, graphs);
  SaveGWYChannels(dir / "plain.gwy", {image});

  const std::string bytes = ReadFile(dir / "g.gwy");
  const auto top = testing::GwyTreeReader(bytes).File();
  ASSERT_NE(top, nullptr) << "the sizes do not nest";
  EXPECT_EQ(top->Find(std::string(gwy::kGraphPrefix) + "0"), nullptr);
  EXPECT_EQ(top->Find(std::string(gwy::kGraphPrefix) + "3"), nullptr);
  const struct {
    int number;
    std::string title, xUnit, yUnit, xLabel, yLabel;
    std::vector<std::string> descriptions;
    std::vector<std::vector<double>> x, y;
  } expected[] = {
      {1,
       "Caf\xC3\xA9 decay",
       "s",
       "",
       "arrival time",
       "photons",
       {"first", "second"},
       {x1, x2},
       {y1, y2}},
      {2, "another", "m", "m", "x", "z", {"only"}, {x2}, {y2}},
  };
  for (const auto& want : expected) {
    SCOPED_TRACE(want.number);
    const testing::GwyObject* graph =
        top->Child(std::string(gwy::kGraphPrefix) + std::to_string(want.number));
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->type, gwy::kGraphModel);
    EXPECT_EQ(graph->Find(std::string(gwy::kGraphTitle))->text, want.title);
    EXPECT_EQ(graph->Child(std::string(gwy::kGraphXUnit))->Find("unitstr")->text, want.xUnit);
    EXPECT_EQ(graph->Child(std::string(gwy::kGraphYUnit))->Find("unitstr")->text, want.yUnit);
    EXPECT_EQ(graph->Find(std::string(gwy::kGraphBottomLabel))->text, want.xLabel);
    EXPECT_EQ(graph->Find(std::string(gwy::kGraphLeftLabel))->text, want.yLabel);
    const testing::GwyValue* curves = graph->Find(std::string(gwy::kGraphCurves));
    ASSERT_NE(curves, nullptr);
    ASSERT_EQ(curves->type, gwy::kObjectArray);
    ASSERT_EQ(curves->objects.size(), want.descriptions.size());
    for (std::size_t c = 0; c < want.descriptions.size(); ++c) {
      const testing::GwyObject& curve = *curves->objects[c];
      EXPECT_EQ(curve.type, gwy::kGraphCurveModel);
      EXPECT_EQ(curve.Find(std::string(gwy::kCurveDescription))->text, want.descriptions[c]);
      EXPECT_EQ(curve.Find(std::string(gwy::kCurveX))->numbers, want.x[c]);
      EXPECT_EQ(curve.Find(std::string(gwy::kCurveY))->numbers, want.y[c]);
      EXPECT_EQ(curve.Find(std::string(gwy::kCurveType))->integer, gwy::kCurveLine);
    }
  }

  const ChannelFile withGraphs = LoadGwyddion(dir / "g.gwy");
  const ChannelFile without = LoadGwyddion(dir / "plain.gwy");
  ASSERT_EQ(withGraphs.channels.size(), 1u);
  ASSERT_EQ(without.channels.size(), 1u);
  EXPECT_EQ(withGraphs.channels[0].samples.Data, without.channels[0].samples.Data);
  EXPECT_EQ(withGraphs.channels[0].title, "heights");
  EXPECT_EQ(withGraphs.metadata.size(), without.metadata.size());
}

// A curve a GWY file cannot hold is refused before anything is written.
TEST(GwyWriter, ACurveOfOtherLengthsOrNoNumbersIsRefused) {
  const std::vector<double> two{1, 2}, three{1, 2, 3}, nan{1, NAN}, inf{INFINITY, 2};
  const struct {
    std::span<const double> x, y;
    const char* why;
  } cases[] = {
      {two, three, "2 x values and 3 y values"},
      {two, nan, "not finite"},
      {inf, two, "not finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const std::string name = dir / "bad.gwy";
    testing::ExpectError<Error>(
        [&] {
          SaveGWYChannels(name, {}, {{"t", "s", "", "x", "y", {{"c", c.x, c.y}}}});
        },
        {name, c.why});
    EXPECT_FALSE(testing::Exists(name));
  }
}

}  // namespace
}  // namespace rastelo
