// Gwyddion files: every channel with its extents, offsets, units, title
// and metadata, the rows turned to ours, the first channel alone, the
// generator's files and files Gwyddion wrote of our other formats, and
// damaged containers, which must fail with an error naming the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "expecterror.h"
#include "readers/loadgwy.h"
#include "testutil.h"
#include "tools/generators.h"
#include "tools/gwyobjects.h"

namespace rastelo {
namespace {

using gen::Components;
using testing::ExpectError;
using testing::TempDir;
using testing::WriteFile;

// The unit object that Field nests under its lateral and value units. An empty string still gives
// an object with a unit string in it, just an empty one.
Components Unit(std::string_view unit) {
  Components c;
  c.String(gwy::kUnitString, unit);
  return c;
}

// A 3 x 2 field holding 0 .. 5, the top row first.
Components Field(std::string_view zUnit = "m", std::string_view xyUnit = "m") {
  // The extents are plain numbers counted in xyUnit: with "nm", the 3e-6 written here means 3e-6
  // nm, or 3e-15 m. The samples go in last, and the damaged-file test relies on that to find their
  // count from the end of the file.
  Components f;
  f.Int(gwy::kXRes, 3);
  f.Int(gwy::kYRes, 2);
  f.Double(gwy::kXReal, 3e-6);
  f.Double(gwy::kYReal, 2e-6);
  f.Double(gwy::kXOff, 5e-7);
  f.Object(gwy::kUnitXY, gwy::kSIUnit, Unit(xyUnit));
  f.Object(gwy::kUnitZ, gwy::kSIUnit, Unit(zUnit));
  f.Doubles(gwy::kData, {0, 1, 2, 3, 4, 5});
  return f;
}

// A whole file in memory: the magic bytes, then one serialised object holding everything else.
// Passing another type gives intact bytes whose outermost object is not a container.
std::string File(const Components& top, std::string_view type = gwy::kContainer) {
  return std::string(gwy::kMagic) + Components::Serialised(type, top);
}

// Copies the samples into a plain vector that gtest can compare and print. Iterators do not
// convert to double, so the braces choose the range constructor.
std::vector<double> Values(const ImageChannel& c) {
  return {c.samples.Data.begin(), c.samples.Data.end()};
}

TEST(Gwyddion, ReadsEveryChannelInNumberOrderWithItsFacts) {
  TempDir dir;
  const std::string path = dir / "a.gwy";
  Components top;
  // Channel 3 first in the file, a mask and a graph to pass over.
  top.Object("/3/data", gwy::kDataField, Field("A", "nm"));
  top.String("/3/data/title", "Current");
  top.Object("/0/data", gwy::kDataField, Field());
  // The mask has the same object type as a channel, so the type alone cannot tell them apart; the
  // count of two channels below shows that it was left out.
  top.Object("/0/mask", gwy::kDataField, Field(""));
  top.String("/0/data/title", "Height");
  Components meta;
  meta.String("Bias", "0.5 V");
  meta.Int("ignored", 3);
  // The container's entries come back flattened, their names prefixed with its path: "Bias" is
  // looked up below as "/0/meta/Bias".
  top.Object("/0/meta", gwy::kContainer, meta);
  top.Object("/0/graph/graph/1", "GwyGraphModel", Components());
  top.String("/filename", "scan.gwy");
  WriteFile(path, File(top));
  const ChannelFile file = LoadGwyddion(path);
  ASSERT_EQ(file.channels.size(), 2u);
  const ImageChannel& height = file.channels[0];
  EXPECT_EQ(height.title, "Height");
  EXPECT_EQ(height.unit, "m");
  EXPECT_DOUBLE_EQ(height.xReal, 3e-6);
  EXPECT_DOUBLE_EQ(height.yReal, 2e-6);
  EXPECT_DOUBLE_EQ(height.xOffset, 5e-7);
  // The bottom row first.
  EXPECT_EQ(Values(height), (std::vector<double>{3, 4, 5, 0, 1, 2}));
  const ImageChannel& current = file.channels[1];
  EXPECT_EQ(current.title, "Current");
  EXPECT_EQ(current.unit, "A");
  EXPECT_DOUBLE_EQ(current.xReal, 3e-15);  // "nm" as the lateral unit of 3e-6 nm
  // Gives the first entry of that name. std::get throws if the entry is not a string, and an
  // absent name yields "missing", so the failed comparison says why.
  auto value = [&](std::string_view name) -> std::string {
    for (const HeaderValue& v : file.metadata)
      if (v.name == name) return std::get<std::string>(v.value);
    return "missing";
  };
  EXPECT_EQ(value("/0/meta/Bias"), "0.5 V");
  EXPECT_EQ(value("/filename"), "scan.gwy");
  EXPECT_EQ(value("/3/data/title"), "Current");

  // First means the lowest channel number, not the first one stored: channel 3 comes earlier in
  // the bytes, yet Height of channel 0 is returned.
  const ChannelFile first = LoadGwyddion(path, ChannelChoice::First);
  ASSERT_EQ(first.channels.size(), 1u);
  EXPECT_EQ(first.channels[0].title, "Height");
}

TEST(Gwyddion, ReadsTheGeneratorsFiles) {
  TempDir dir;
  gen::SampleShape shape;
  shape.columns = 32;
  shape.rows = 24;
  const ChannelFile file = LoadGwyddion(gen::GenerateGwyddion(dir / "g", shape));
  ASSERT_EQ(file.channels.size(), 2u);
  EXPECT_EQ(file.channels[1].title, "Phase");
  EXPECT_EQ(file.channels[1].unit, "deg");
  // 32 columns at 4e-9 m each, 1.28e-7 m in all.
  EXPECT_DOUBLE_EQ(file.channels[0].xReal, 32 * 4e-9);
  // An exact total, so a change in what the generator writes or the reader keeps as metadata must
  // be matched here.
  EXPECT_EQ(file.metadata.size(), 2u + 6u + 1u);
}

TEST(Gwyddion, RefusesDamagedContainersNamingThem) {
  TempDir dir;
  const std::string path = dir / "bad.gwy";
  // Lets a case fill the top container through a callback and get back the bytes of the complete
  // file.
  auto top = [](auto change) {
    Components t;
    change(t);
    return File(t);
  };
  // Does the same one level down: the callback fills the data field of channel 0, so a case can
  // leave out or shorten a single component.
  auto field = [&](auto change) {
    Components f;
    change(f);
    return top([&](Components& t) { t.Object("/0/data", gwy::kDataField, f); });
  };
  const std::string good =
      top([](Components& t) { t.Object("/0/data", gwy::kDataField, Field()); });
  std::string hugeArray = good;
  // The six doubles take the last 48 bytes, with the four-byte little-endian count just before
  // them. This sets its third byte, turning 6 into 0x7F0006, or 8323078 doubles.
  hugeArray[hugeArray.size() - 6 * 8 - 2] = '\x7F';  // the data's count, now beyond the file
  struct Case {
    std::string name;
    std::string bytes;
    std::string fragment;
  };
  const std::vector<Case> cases{
      {"truncated", good.substr(0, good.size() - 5), "runs past the end"},
      {"huge array", hugeArray, "runs past the end"},
      {"not gwy", "GWYO" + good.substr(4), "not a GWY file"},
      {"empty", "", "not a GWY file"},
      {"top not a container", File(Field(), gwy::kDataField), "not a GwyContainer"},
      {"no channel", top([](Components& t) { t.String("/filename", "x"); }), "no image channel"},
      {"unknown type", top([](Components& t) { t.Name("/x", 'Z'); }), "unknown component type"},
      {"no xres", field([](Components& f) {
         // All but xres is present and consistent, so the error can only be about that.
         f.Int(gwy::kYRes, 1);
         f.Double(gwy::kXReal, 1);
         f.Double(gwy::kYReal, 1);
         f.Doubles(gwy::kData, {1});
       }),
       "no positive xres"},
      {"too few samples", field([](Components& f) {
         // 2 x 2 needs four samples and three are given.
         f.Int(gwy::kXRes, 2);
         f.Int(gwy::kYRes, 2);
         f.Double(gwy::kXReal, 1);
         f.Double(gwy::kYReal, 1);
         f.Doubles(gwy::kData, {1, 2, 3});
       }),
       "holds 3 samples, not 2 x 2"},
      {"no extent", field([](Components& f) {
         f.Int(gwy::kXRes, 1);
         f.Int(gwy::kYRes, 1);
         f.Doubles(gwy::kData, {1});
       }),
       "no positive xreal"},
      {"twice", top([](Components& t) {
         t.Object("/0/data", gwy::kDataField, Field());
         t.Object("/0/data", gwy::kDataField, Field());
       }),
       "appears twice"},
      {"unterminated name", std::string(gwy::kMagic) + "GwyContainer", "no end"},
  };
  // Each case overwrites the same path; the trace names the case when a check fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.bytes);
    ExpectError([&] { LoadGwyddion(path); }, {path, c.fragment});
  }
  // Objects nested without end.
  Components deep;
  // Each pass wraps the previous object in an array of one, building from the innermost outwards,
  // which gives 100 levels.
  for (int i = 0; i < 100; ++i) {
    Components outer;
    outer.Name("a", gwy::kObjectArray);
    // The array's count, one, in little-endian order. The explicit length is needed because a
    // string built from the literal alone would stop at the first zero byte.
    outer.Bytes(std::string("\x01\0\0\0", 4));
    outer.Bytes(Components::Serialised("Deep", deep));
    deep = outer;
  }
  WriteFile(path, File(deep));
  ExpectError([&] { LoadGwyddion(path); }, {path});
}

}  // namespace
}  // namespace rastelo
