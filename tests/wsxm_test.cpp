// WSxM topography images: the samples' places, their scale to the Z
// amplitude and its unit, the whole header as metadata, the generator's
// files, and damaged files, which must fail with an error naming the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "expecterror.h"
#include "heightmap/endian.h"
#include "processing/level.h"
#include "readers/loadwsxm.h"
#include "readers/physicalscale.h"
#include "testutil.h"
#include "tools/generators.h"

namespace rastelo {
namespace {

using testing::ExpectError;
using testing::TempDir;
using testing::WriteFile;

// A header for a 3 x 2 image; "SIZE" becomes the size line of the header.
std::string Header(const std::vector<std::string>& lines) {
  std::string header;
  for (const auto& line : lines)
    header += (line == "SIZE" ? "Image header size: 000" : line) + "\r\n";
  const auto at = header.find("Image header size: 000");
  if (at != std::string::npos) header.replace(at + 19, 3, std::to_string(header.size()));
  return header;
}

std::vector<std::string> Lines(const std::string& type, const std::string& z = "11 nm") {
  return {"WSxM file copyright Nanotec Electronica",
          "SxM Image file",
          "SIZE",
          "[Control]",
          "    X Amplitude: 30 nm",
          "    Y Amplitude: 2 \xB5m",
          "[General Info]",
          "    Image Data Type: " + type,
          "    Number of columns: 3",
          "    Number of rows: 2",
          "    Z Amplitude: " + z,
          "    Acquisition time: 12:30:05",
          "[Header end]"};
}

template <typename T>
std::string Bytes(const std::vector<T>& samples) {
  std::string bytes(samples.size() * sizeof(T), '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) StoreLE<T>(&bytes[i * sizeof(T)], samples[i]);
  return bytes;
}

// File rows: bottom row first, each from its last column to its first.
const std::vector<std::int16_t> kShorts{3, 2, 1, 6, 5, 0};
// The image, row 1 (bottom) first: [1 2 3; 0 5 6] in steps of 11 nm / 6.
const std::vector<double> kSteps{1, 2, 3, 0, 5, 6};

TEST(WsxmImage, PlacesAndScalesTheSamplesOfEveryDataType) {
  TempDir dir;
  struct Case {
    std::string type;
    std::string bytes;
  };
  const std::vector<Case> cases{
      {"short", Bytes(kShorts)},
      {"integer", Bytes(kShorts)},
      {"float", Bytes(std::vector<float>(kShorts.begin(), kShorts.end()))},
      {"double", Bytes(std::vector<double>(kShorts.begin(), kShorts.end()))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string path = dir / "a.top";
    WriteFile(path, Header(Lines(c.type)) + c.bytes);
    ChannelFile file = LoadWsxmImage(path);
    ASSERT_EQ(file.channels.size(), 1u);
    const ImageChannel& channel = file.channels[0];
    EXPECT_EQ(channel.unit, "m");
    EXPECT_DOUBLE_EQ(channel.xReal, 30e-9);
    EXPECT_DOUBLE_EQ(channel.yReal, 2e-6);
    ASSERT_EQ(channel.samples.SizeX, 3);
    ASSERT_EQ(channel.samples.SizeY, 2);
    for (std::size_t i = 0; i < kSteps.size(); ++i)
      EXPECT_NEAR(channel.samples.Data[i], kSteps[i] * 11e-9 / 6, 1e-22) << i;
    EXPECT_NEAR(channel.samples.Max - channel.samples.Min, 11e-9, 1e-22);
  }
}

TEST(WsxmImage, KeepsEveryHeaderLineUnderItsSection) {
  TempDir dir;
  const std::string path = dir / "a.top";
  WriteFile(path, Header(Lines("short")) + Bytes(kShorts));
  const ChannelFile file = LoadWsxmImage(path);
  auto value = [&](std::string_view name) -> std::string {
    for (const HeaderValue& v : file.metadata)
      if (v.name == name) return std::get<std::string>(v.value);
    return "missing";
  };
  EXPECT_EQ(file.metadata.size(), 8u);
  EXPECT_EQ(value("Control/Y Amplitude"), "2 \xB5m");
  EXPECT_EQ(value("General Info/Acquisition time"), "12:30:05");
  EXPECT_EQ(value("General Info/Number of rows"), "2");
}

TEST(WsxmImage, KeepsTheUnitOfOtherSignalsAndNoneForArbitraryUnits) {
  TempDir dir;
  const std::string path = dir / "a.cur";
  WriteFile(path, Header(Lines("short", "3 nA")) + Bytes(kShorts));
  ChannelFile current = LoadWsxmImage(path);
  EXPECT_EQ(current.channels[0].unit, "A");
  EXPECT_NEAR(current.channels[0].samples.Max, 3e-9, 1e-22);
  WriteFile(path, Header(Lines("short", "6 a.u.")) + Bytes(kShorts));
  ChannelFile arbitrary = LoadWsxmImage(path);
  EXPECT_EQ(arbitrary.channels[0].unit, "");
  EXPECT_DOUBLE_EQ(arbitrary.channels[0].samples.Max, 6);
}

TEST(WsxmImage, AFlatImageHasHeightsOfZero) {
  TempDir dir;
  const std::string path = dir / "a.top";
  WriteFile(path, Header(Lines("short")) + Bytes(std::vector<std::int16_t>(6, 7)));
  const ChannelFile file = LoadWsxmImage(path);
  for (double height : file.channels[0].samples.Data) EXPECT_EQ(height, 0);
}

TEST(WsxmImage, ReadsTheGeneratorsFiles) {
  TempDir dir;
  gen::SampleShape shape;
  shape.columns = 40;
  shape.rows = 30;
  const std::string path = gen::GenerateWsxmTopography(dir / "g", shape);
  const TSTPDouble image = TakeFirstChannel(path, LoadWsxmImage(path, ChannelChoice::First));
  EXPECT_EQ(image.SizeX, 40);
  EXPECT_EQ(image.SizeY, 30);
  EXPECT_EQ(image.XWert, "6E-08");  // 40 x 1.5 nm
  EXPECT_EQ(image.YWert, "4.5E-08");
  // Z amplitude 2.6 nm for seed 1.
  EXPECT_NEAR(image.Max - image.Min, 2.6e-9, 1e-20);
  const ChannelFile whole = LoadWsxmImage(path);
  EXPECT_GT(whole.metadata.size(), 140u);
  // The format's reader keeps the steps (an even row turns as an odd one):
  // each step times its sample is the channel's height.
  const ReadResult read = kWsxmImageFormat.read({path, {}});
  const TSTPWord& word = std::get<TSTPWord>(read.record);
  ASSERT_EQ(word.Data.size(), image.Data.size());
  for (std::size_t i = 0; i < image.Data.size(); ++i)
    ASSERT_EQ(word.Data[i] * word.ZStep, image.Data[i]) << i;
  EXPECT_EQ(word.Min * word.ZStep, image.Min);
  EXPECT_EQ(word.Max * word.ZStep, image.Max);
}

// The reader of the conversion and the viewer keeps short heights as the
// file's steps, each the Z amplitude over the samples' range: a step times
// a sample is the height the double reading gives, bit for bit. Other
// samples (floats, signals of other units, an amplitude that is no
// positive length) are values, as the channel reading gives them.
TEST(WsxmImage, TheReaderKeepsShortHeightsAsStepsOfTheirImage) {
  TempDir dir;
  struct Case {
    std::string type, z, bytes;
    bool steps;
    std::string unit;  // of the samples as read
  };
  const std::vector<Case> cases{
      {"short", "11 nm", Bytes(kShorts), true, ""},
      {"integer", "11 nm", Bytes(kShorts), true, ""},
      {"float", "11 nm", Bytes(std::vector<float>(kShorts.begin(), kShorts.end())), false, "m"},
      {"short", "3 nA", Bytes(kShorts), false, "A"},
      {"short", "-11 nm", Bytes(kShorts), false, "m"},
      {"short", "0 nm", Bytes(kShorts), false, "m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.z);
    const std::string path = dir / "a.top";
    WriteFile(path, Header(Lines(c.type, c.z)) + c.bytes);
    const ReadResult read = kWsxmImageFormat.read({path, {}, /*wantFields=*/true});
    EXPECT_EQ(SampleUnit(kWsxmImageFormat, read.fields), c.unit);
    const TSTPDouble values = TakeFirstChannel(path, LoadWsxmImage(path));
    if (!c.steps) {
      ASSERT_TRUE(std::holds_alternative<TSTPDouble>(read.record));
      EXPECT_EQ(std::get<TSTPDouble>(read.record).Data, values.Data);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<TSTPWord>(read.record));
    const TSTPWord& word = std::get<TSTPWord>(read.record);
    ASSERT_EQ(word.SizeX, 3);
    ASSERT_EQ(word.SizeY, 2);
    EXPECT_EQ(std::vector<double>(word.Data.begin(), word.Data.end()), kSteps);
    EXPECT_EQ(word.Min, 0);
    EXPECT_EQ(word.Max, 6);
    EXPECT_EQ(word.ZStep, 11e-9 / 6);
    for (std::size_t i = 0; i < kSteps.size(); ++i)
      EXPECT_EQ(word.Data[i] * word.ZStep, values.Data[i]) << i;
    // Texts with their unit, for the 16-bit writer.
    EXPECT_EQ(word.XWert, "3E-08 m");
    EXPECT_EQ(word.YWert, "2E-06 m");
    EXPECT_EQ(word.ZWert, NumberText(6 * (11e-9 / 6)) + " m");
  }
  // A flat image: steps of 0 (heights 0), of a positive step.
  const std::string path = dir / "flat.top";
  WriteFile(path, Header(Lines("short")) + Bytes(std::vector<std::int16_t>(6, 7)));
  const ReadResult flat = kWsxmImageFormat.read({path, {}});
  const TSTPWord& word = std::get<TSTPWord>(flat.record);
  EXPECT_EQ(std::vector<std::int16_t>(word.Data.begin(), word.Data.end()),
            std::vector<std::int16_t>(6, 0));
  EXPECT_GT(word.ZStep, 0);
}

// Levelled steps are heights in metres, as the double reading's levelled;
// their texts bare metres, as the double writer takes them.
TEST(WsxmImage, LevelledStepsAreMetres) {
  TempDir dir;
  const std::string path = dir / "a.top";
  WriteFile(path, Header(Lines("short")) + Bytes(kShorts));
  const Levelling level = ParseLevelling("plane");
  TSTPWord word = std::get<TSTPWord>(kWsxmImageFormat.read({path, {}}).record);
  const TSTPDouble levelled = LevelledInMetres(std::move(word), level);
  const TSTPDouble values = Levelled(TakeFirstChannel(path, LoadWsxmImage(path)), level);
  ASSERT_EQ(levelled.Data.size(), values.Data.size());
  for (std::size_t i = 0; i < values.Data.size(); ++i)
    EXPECT_NEAR(levelled.Data[i], values.Data[i], 1e-21) << i;  // 1e-13 of 11 nm
  EXPECT_NEAR(levelled.Max - levelled.Min, values.Max - values.Min, 1e-21);
  EXPECT_GT(levelled.Max - levelled.Min, 1e-9);  // no plane holds the six heights
  EXPECT_EQ(levelled.XWert, "3E-08");
  EXPECT_EQ(levelled.YWert, "2E-06");
}

TEST(WsxmImage, RefusesDamagedFilesNamingThem) {
  TempDir dir;
  const std::string path = dir / "bad.top";
  auto lines = [](std::size_t drop, const std::string& replacement = "") {
    auto l = Lines("short");
    l[drop] = replacement;
    return l;
  };
  struct Case {
    std::string name;
    std::string bytes;
    std::string fragment;
  };
  const std::vector<Case> cases{
      {"truncated", Header(Lines("short")) + Bytes(kShorts).substr(0, 11), "ends before its 3 x 2"},
      {"huge size", Header(lines(9, "    Number of rows: 2000000000")) + Bytes(kShorts),
       "ends before"},
      {"no rows", Header(lines(9)) + Bytes(kShorts), "no number of rows"},
      {"zero columns", Header(lines(8, "    Number of columns: 0")), "not positive"},
      {"not wsxm", "GIF89a\r\n" + Header(Lines("short")), "not a WSxM file"},
      {"unknown type", Header(Lines("complex")) + Bytes(kShorts), "unknown image data type"},
      {"no z", Header(lines(10)) + Bytes(kShorts), "no Z amplitude"},
      {"x not a length", Header(lines(4, "    X Amplitude: 30 V")) + Bytes(kShorts),
       "not a length"},
      {"header size past end", Header(lines(2, "Image header size: 99999")), "ends before"},
      {"empty", "", "not a WSxM file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.bytes);
    if (c.name == "empty") {
      ExpectError([&] { LoadWsxmImage(path); }, {path});
      continue;
    }
    ExpectError([&] { LoadWsxmImage(path); }, {path, c.fragment});
  }
  ExpectError([&] { LoadWsxmImage(dir / "missing.top"); }, {"missing.top"});
}

}  // namespace
}  // namespace rastelo
