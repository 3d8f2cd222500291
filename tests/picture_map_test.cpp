// The 2-D maps drawn on the CPU: orientation, area averaging instead of
// aliasing, holes, the fitted size, the colour scales, the round lengths of
// the scale bar, and the written PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/conversion.h"
#include "drawing/png.h"
#include "heightmap/finiterange.h"
#include "picture/map.h"
#include "picture/palette.h"
#include "pngread.h"
#include "testutil.h"
#include "tools/generators.h"
#include "viewer/surface.h"
#include "viewer/viewerstate.h"

namespace rastelo {
namespace {

// A double image of columns x rows with heights h(column, row), both from 1,
// and extents in metres (the AFM reader's kind: unit texts, true lengths).
template <typename Height>
LoadedRecord Image(std::int32_t columns, std::int32_t rows, Height h, const char* x = "1e-6",
                   const char* y = "1e-6") {
  TSTPDouble record;
  record.Resize(columns, rows);
  for (std::int32_t r = 1; r <= rows; ++r)
    for (std::int32_t c = 1; c <= columns; ++c) record(r, c) = h(c, r);
  record.Min = 0;
  record.Max = 1;
  record.XWert = x;
  record.YWert = y;
  record.ZWert = "1e-9";
  return record;
}

const ReaderEntry& AfmReader() {
  return *FindReader(".plt");
}

// The bare map, without bars and title: one pixel per sample unless sized.
RgbImage Bare(const LoadedRecord& record, Palette palette = Palette::Grey,
              std::optional<PictureSize> size = std::nullopt) {
  MapOptions options;
  options.bars = options.title = false;
  options.palette = palette;
  options.size = size;
  return DrawMap(record, AfmReader(), "/d/a.plt", options);
}

int Grey(const RgbImage& image, int x, int y) {
  return image.rgb[(std::size_t(y) * image.width + x) * 3];
}

TEST(PictureMap, RowOneAtTheBottomColumnOneAtTheLeft) {
  // The height rises with the column and, less, with the row.
  const RgbImage map = Bare(Image(4, 3, [](int c, int r) { return (c - 1) * 3 + (r - 1); }));
  ASSERT_EQ(map.width, 4);
  ASSERT_EQ(map.height, 3);
  EXPECT_EQ(Grey(map, 0, 2), 0) << "column 1, row 1: the lowest sample, bottom left";
  EXPECT_EQ(Grey(map, 3, 0), 255) << "column 4, row 3: the highest, top right";
  EXPECT_LT(Grey(map, 1, 2), Grey(map, 2, 2));
  EXPECT_LT(Grey(map, 0, 2), Grey(map, 0, 1));
}

TEST(PictureMap, ShrinkingAveragesByAreaInsteadOfAliasing) {
  // A checkerboard of single samples: every pixel of a shrunk map covers as
  // much of one level as of the other, whatever the scale.
  const auto board = Image(300, 200, [](int c, int r) { return double((c + r) % 2); });
  for (const PictureSize size : {PictureSize{30, 20}, PictureSize{97, 200}, PictureSize{13, 7}}) {
    const RgbImage map = Bare(board, Palette::Grey, size);
    SCOPED_TRACE(std::to_string(map.width) + "x" + std::to_string(map.height));
    for (int y = 0; y < map.height; ++y)
      for (int x = 0; x < map.width; ++x) ASSERT_NEAR(Grey(map, x, y), 128, 8) << x << "," << y;
  }
}

TEST(PictureMap, EnlargingMakesEachSampleABlockWithoutSeams) {
  // A checkerboard of 3 x 3 samples, enlarged: every pixel shows one sample,
  // none a mixture of two (which the viewer's colours would show as a seam of
  // green or red between white and blue blocks), and the blocks are as even
  // as whole pixels allow.
  const auto board = Image(3, 3, [](int c, int r) { return double((c + r) % 2); });
  for (const int side : {8, 100, 301}) {
    const RgbImage map = Bare(board, Palette::Grey, PictureSize{side, side});
    ASSERT_EQ(map.width, side);
    SCOPED_TRACE(side);
    for (int y = 0; y < side; ++y) {
      std::vector<int> runs = {1};
      for (int x = 0; x < side; ++x) {
        ASSERT_TRUE(Grey(map, x, y) == 0 || Grey(map, x, y) == 255) << x << "," << y;
        if (x > 0) {
          if (Grey(map, x, y) == Grey(map, x - 1, y))
            ++runs.back();
          else
            runs.push_back(1);
        }
      }
      ASSERT_EQ(runs.size(), 3u) << y;
      for (const int run : runs) ASSERT_LE(std::abs(run * 3 - side), 3) << y;
    }
  }
}

TEST(PictureMap, SizeKeepsTheAspectRatioOfTheExtents) {
  // 100 x 50 samples over 200 nm x 50 nm: four times as wide as high.
  const auto record = Image(
      100, 50, [](int, int) { return 0.5; }, "2e-7", "5e-8");
  const RgbImage map = Bare(record, Palette::Grey, PictureSize{400, 400});
  EXPECT_EQ(map.width, 400);
  EXPECT_EQ(map.height, 100);
  // Without a size, one pixel per sample, up to the largest picture.
  EXPECT_EQ(Bare(record).width, 100);
  EXPECT_EQ(Bare(record).height, 50);
  const RgbImage wide = Bare(Image(
      9000, 3, [](int, int) { return 0.5; }, "9e-6", "3e-9"));
  EXPECT_EQ(wide.width, kMaxPictureSide);
  EXPECT_EQ(wide.height, 3);
  // One long scan line stays a line, not a square of the largest picture.
  const RgbImage line = Bare(Image(
      65536, 1, [](int, int) { return 0.5; }, "6.5536e-5", "1e-9"));
  EXPECT_EQ(line.width, kMaxPictureSide);
  EXPECT_EQ(line.height, 1);
  const RgbImage tall = Bare(Image(
      1, 65536, [](int, int) { return 0.5; }, "1e-9", "6.5536e-5"));
  EXPECT_EQ(tall.width, 1);
  EXPECT_EQ(tall.height, kMaxPictureSide);
}

TEST(PictureMap, NonFiniteSamplesAreHolesOutsideTheRange) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto record = Image(5, 1, [&](int c, int) {
    const double samples[] = {0.0, inf, 1.0, -inf, nan};
    return samples[c - 1];
  });
  EXPECT_EQ(FindFiniteRange(std::get<TSTPDouble>(record)).min, 0.0);
  EXPECT_EQ(FindFiniteRange(std::get<TSTPDouble>(record)).max, 1.0);
  const RgbImage map = Bare(record, Palette::Viridis);
  const ColourTable& viridis = Colours(Palette::Viridis);
  const Rgb8 hole = Describe(Palette::Viridis).hole;
  auto at = [&](int x) {
    const std::uint8_t* p = map.rgb.data() + x * 3;
    return Rgb8{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(0), viridis[0]);
  EXPECT_EQ(at(2), viridis[255]) << "the finite samples span the whole scale";
  for (int x : {1, 3, 4}) EXPECT_EQ(at(x), hole) << x;
  // A pixel over a hole and a sample shows the sample.
  const RgbImage half = Bare(Image(2, 1, [&](int c, int) { return c == 1 ? 0.25 : nan; }),
                             Palette::Grey, PictureSize{1, 1});
  EXPECT_EQ(Grey(half, 0, 0), 0) << "one finite sample is the whole range";
}

// Shrunk, a pixel over holes alone is a hole too, in the hole colour, which
// no height has (not the lowest colour); one over holes and samples shows
// the mean of its samples. 4 x 2 samples into 2 x 1 pixels: the left pixel
// covers holes only, the right one 1.0 and 3.0 (and holes), so their mean.
TEST(PictureMap, ShrunkMapsShowHolesInTheHoleColour) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto record = Image(
      4, 2,
      [&](int c, int r) {
        if (c <= 2) return nan;
        return c == 3 && r == 1 ? 1.0 : c == 4 && r == 2 ? 3.0 : c == 4 ? 0.0 : nan;
      },
      "4e-6", "2e-6");
  for (const Palette palette : {Palette::Viridis, Palette::Grey, Palette::Viewer}) {
    SCOPED_TRACE(Describe(palette).name);
    const RgbImage map = Bare(record, palette, PictureSize{2, 1});
    ASSERT_EQ(map.width, 2);
    ASSERT_EQ(map.height, 1);
    auto at = [&](int x) {
      const std::uint8_t* p = map.rgb.data() + x * 3;
      return Rgb8{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(0), Describe(palette).hole);
    EXPECT_NE(at(0), Colours(palette)[0]);
    // The mean of 1, 3 and 0 on the range 0 to 3: 4/9 of the scale.
    EXPECT_EQ(at(1), Colours(palette)[PaletteIndex(4.0 / 9.0)]);
  }
}

// The scale bar is the largest round length (1, 2 or 5 times a power of
// ten) of at most a third of the image's width, drawn to scale under it.
TEST(PictureMap, ScaleBarIsARoundThirdOfTheWidthAtMost) {
  struct Case {
    const char* extent;  // the width in metres
    int columns;         // pixels of the image's width, one per sample
    int pixels;          // of the bar; 0 for none
    double metres;
  } cases[] = {
      {"1e-6", 90, 18, 200e-9},                         // a third is 333 nm: 200 nm
      {"6e-5", 120, 40, 20e-6},                         // 20 µm, a third exactly
      {"1.5e-4", 150, 50, 50e-6},                       // 50 µm, a third exactly
      {"3e-6", 90, 30, 1e-6},                           // 1 µm
      {"2.9e-6", 100, 17, 500e-9}, {"1e-6", 39, 0, 0},  // too narrow for a bar
  };
  auto black = [](const RgbImage& map, int x, int y) {
    const std::uint8_t* p = map.rgb.data() + (std::size_t(y) * map.width + x) * 3;
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extent) + " m over " + std::to_string(c.columns) + " columns");
    const auto record = Image(
        c.columns, 30, [](int column, int) { return column; }, c.extent, c.extent);
    MapOptions options;
    options.title = false;
    options.palette = Palette::Viridis;  // no black in the image
    const RgbImage map = DrawMap(record, AfmReader(), "/d/a.plt", options);
    // The image's frame, just outside it: its left column and its lowest
    // row, the last row whose black run from there spans the image.
    int left = -1, frameBottom = -1;
    auto run = [&](int x, int y) {
      int n = 0;
      while (x + n < map.width && black(map, x + n, y)) ++n;
      return n;
    };
    for (int y = 0; y < map.height; ++y)
      for (int x = 0; x < map.width && left < 0; ++x)
        if (run(x, y) >= c.columns) left = x;
    ASSERT_GE(left, 0);
    for (int y = 0; y < map.height; ++y)
      if (run(left, y) >= c.columns) frameBottom = y;
    // Below it, the bar starts at the image's left edge.
    int bar = 0;
    for (int y = frameBottom + 1; y < map.height; ++y) bar = std::max(bar, run(left + 1, y));
    EXPECT_EQ(bar, c.pixels);
    if (c.pixels > 0) {
      EXPECT_NEAR(RoundLengthBelow(std::stod(c.extent) / 3) / c.metres, 1.0, 1e-12);
    }
  }
}

TEST(PictureMap, PalettesAreTheirPublishedTables) {
  // viridis from matplotlib's table, first and last entry.
  EXPECT_EQ(Colours(Palette::Viridis)[0], (Rgb8{68, 1, 84}));
  EXPECT_EQ(Colours(Palette::Viridis)[255], (Rgb8{253, 231, 37}));
  // The viewer's scale is the viewer's colour table.
  const ViewerState state;
  for (int i : {0, 64, 128, 200, 255})
    EXPECT_EQ(Colours(Palette::Viewer)[i],
              (Rgb8{std::uint8_t(std::lround(state.ColorTable[i][0] * 255)),
                    std::uint8_t(std::lround(state.ColorTable[i][1] * 255)),
                    std::uint8_t(std::lround(state.ColorTable[i][2] * 255))}))
        << i;
  for (const PaletteDescription& p : kPalettes) {
    EXPECT_EQ(FindPalette(p.name), p.palette);
    for (const Rgb8& c : Colours(p.palette))
      EXPECT_NE(c, p.hole) << p.name << ": a hole must not look like a height";
  }
  EXPECT_EQ(FindPalette("jet"), std::nullopt);
  // A height takes the entry the viewer's surface gives it, halves to even.
  for (int step = -100; step <= 300000; ++step) {
    const double h = step / 255000.0;
    ASSERT_EQ(PaletteIndex(h), ColourIndex(static_cast<float>(h))) << h;
  }
  EXPECT_EQ(PaletteIndex(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(PictureMap, ScaleBarLengthsAreRoundAndInTheirUnit) {
  struct Case {
    const char* extent;
    std::optional<double> metres;
  } extents[] = {{"12.35 \xB5m", 12.35e-6},  {"500 nm", 500e-9},        {"2.50 nm", 2.5e-9},
                 {"100.00 pm", 1e-10},       {"3 \xC2\xB5m", 3e-6},     {"1e-6 m", 1e-6},
                 {"523 a.u.", std::nullopt}, {"nm", std::nullopt},      {"-5 nm", std::nullopt},
                 {"", std::nullopt},         {"1e999 nm", std::nullopt}};
  for (const Case& c : extents) {
    const auto metres = LengthInMetres(c.extent);
    ASSERT_EQ(metres.has_value(), c.metres.has_value()) << c.extent;
    if (metres) {
      EXPECT_NEAR(*metres / *c.metres, 1.0, 1e-12) << c.extent;
    }
  }
  struct Round {
    double below, round;
    const char* text;
  } rounds[] = {{4.1e-6, 2e-6, "2 \xB5m"}, {1.0e-7, 1e-7, "100 nm"}, {7.9e-10, 5e-10, "500 pm"},
                {3.33e-3, 2e-3, "2 mm"},   {1.5, 1, "1 m"},          {9.99e-9, 5e-9, "5 nm"}};
  for (const Round& r : rounds) {
    EXPECT_NEAR(RoundLengthBelow(r.below) / r.round, 1.0, 1e-12) << r.below;
    EXPECT_EQ(LengthText(RoundLengthBelow(r.below)), r.text) << r.below;
  }
}

TEST(PictureMap, ColourBarFootIsZeroInTheUnitOfItsTop) {
  const std::pair<const char*, const char*> labels[] = {
      {"17.80 nm", "0 nm"}, {"523 a.u.", "0 a.u."}, {"12.5nm", "0nm"},
      {"1e-9", "0"},        {"nm", "0 nm"},         {"", ""}};
  for (const auto& [top, bottom] : labels) EXPECT_EQ(RangeBottomText(top), bottom) << top;
}

TEST(PictureMap, DecoratedMapHasTitleColourBarAndScaleBar) {
  const auto record = Image(
      200, 100, [](int c, int) { return c / 200.0; }, "4e-7", "2e-7");
  MapOptions options;
  const RgbImage map = DrawMap(record, AfmReader(), "/data/scan.plt", options);
  const RgbImage bare = Bare(record);
  EXPECT_GT(map.width, bare.width + 40) << "the colour bar and its labels";
  EXPECT_GT(map.height, bare.height + 30) << "the title and the scale bar";
  auto count = [&](auto test) {
    int n = 0;
    for (std::size_t i = 0; i < map.rgb.size(); i += 3)
      n += test(map.rgb[i], map.rgb[i + 1], map.rgb[i + 2]);
    return n;
  };
  EXPECT_GT(count([](int r, int g, int b) { return r == 153 && g == 0 && b == 179; }), 20)
      << "the title in the viewer's title colour";
  EXPECT_GT(count([](int r, int g, int b) { return r + g + b == 0; }), 600)
      << "frames, bars and their labels";
}

// However few rows or columns an image has, the bars, their labels and the
// title lie wholly inside the picture: its outermost rows and columns are
// margin, white.
TEST(PictureMap, DecorationsStayInsideThePictureOfAnyShape) {
  auto whiteBorder = [](const RgbImage& map) {
    auto white = [&](int x, int y) {
      const std::uint8_t* p = map.rgb.data() + (std::size_t(y) * map.width + x) * 3;
      return p[0] == 255 && p[1] == 255 && p[2] == 255;
    };
    for (int x = 0; x < map.width; ++x)
      if (!white(x, 0) || !white(x, map.height - 1)) return false;
    for (int y = 0; y < map.height; ++y)
      if (!white(0, y) || !white(map.width - 1, y)) return false;
    return true;
  };
  const ReaderEntry& stp = *FindReader(".stp");  // extents and Z as texts
  for (const auto& [columns, rows] :
       {std::pair{1, 1}, {40, 1}, {300, 1}, {1, 40}, {300, 3}, {3, 300}}) {
    for (const char* extent : {"1e-6", "5 a.u."}) {
      SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows) + " over " + extent);
      const auto record = Image(
          columns, rows, [](int c, int r) { return c + r; }, extent, extent);
      const ReaderEntry& reader = std::string_view(extent) == "1e-6" ? AfmReader() : stp;
      EXPECT_TRUE(whiteBorder(DrawMap(record, reader, "/d/a.plt", {})));
      for (const int size : {256, 512})
        EXPECT_TRUE(whiteBorder(DrawThumbnail(record, reader, "/d/a.plt", size))) << size;
    }
  }
}

TEST(PictureMap, SaveMapWritesThePngOfTheMapAndNothingOnFailure) {
  testing::TempDir dir;
  gen::SampleShape shape;
  shape.columns = 50;
  shape.rows = 30;
  const std::string afm = gen::GenerateAfm(dir / "hills", shape);
  MapOptions options;
  options.palette = Palette::Viridis;
  SaveMap(afm, dir / "hills.map.png", options);
  const LoadedRecord record = ReadWith(AfmReader(), {afm, {}}).record;
  const RgbImage drawn = DrawMap(record, AfmReader(), afm, options);
  const testing::PngPicture written = testing::ReadPng(dir / "hills.map.png");
  ASSERT_TRUE(written.ok);
  EXPECT_EQ(written.width, drawn.width);
  EXPECT_EQ(written.height, drawn.height);
  EXPECT_TRUE(written.rgb == drawn.rgb);

  const std::string stp = dir / "a.stp";
  testing::WriteFile(stp, "WSxM file copyright Nanotec Electronica\r\nnot really\r\n");
  const std::string map = dir / "a.map.png";
  testing::WriteFile(map, "an earlier map");
  EXPECT_THROW(SaveMap(stp, map, {}), Error);
  EXPECT_EQ(testing::ReadFile(map), "an earlier map") << "a failed map replaces nothing";
}

// The map of an STP file that Rastelo wrote is the map of the file it was
// converted from: the same colours, bars and labels ("0 a.u." at the foot of
// the colour bar, though the STP header's texts start with a blank). SCAN
// images are left out: their STP samples are the unsigned values read as
// signed ones (docs/formats.md), so their map differs.
TEST(PictureMap, MapOfAnStpOutputIsTheMapOfItsInput) {
  testing::TempDir dir;
  gen::SampleShape shape;
  shape.columns = 60;
  shape.rows = 40;
  MapOptions options;
  options.title = false;  // the file names differ
  for (const char* kind : {"afm", "pt3", "scala-count", "scala-topo"}) {
    SCOPED_TRACE(kind);
    const std::string input = gen::FindGenerator(kind)->generate(dir / kind, shape);
    const EntryResult converted = ConvertEntry(input, "", OutputKind::STP);
    ASSERT_FALSE(converted.output.empty());
    auto map = [&](const std::string& file) {
      const ReaderEntry& reader = *FindReader(SplitName(file).Extension);
      const LoadedRecord record = ReadWith(reader, {file, {}}).record;
      return DrawMap(record, reader, file, options);
    };
    const RgbImage original = map(input), fromStp = map(converted.output);
    EXPECT_EQ(fromStp.width, original.width);
    EXPECT_EQ(fromStp.height, original.height);
    EXPECT_TRUE(fromStp.rgb == original.rgb);
  }
}

// Pictures large enough to be compressed in strips on several threads, smooth
// and as noise that does not compress, read back by libpng pixel for pixel.
TEST(PictureMap, PngPicturesInStripsReadBackExactly) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    PixelLayout layout;
    bool noise;
  };
  for (const Case& c :
       {Case{"smooth", {1200, 700, 3, false}, false}, Case{"noise", {1200, 700, 3, false}, true},
        Case{"view read back", {900, 600, 4, true}, true},
        Case{"one row", {200000, 1, 3, false}, false}}) {
    SCOPED_TRACE(c.name);
    const PixelLayout& l = c.layout;
    std::vector<std::uint8_t> pixels(std::size_t(l.width) * std::size_t(l.height) *
                                     std::size_t(l.channels));
    std::uint32_t random = 12345;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      random = random * 1664525u + 1013904223u;
      pixels[i] = c.noise ? std::uint8_t(random >> 24) : std::uint8_t(i / 7 % 251);
    }
    const std::string file = dir / (std::string(c.name) + ".png");
    WritePng(file, l, pixels);
    const testing::PngPicture read = testing::ReadPng(file);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.width, l.width);
    ASSERT_EQ(read.height, l.height);
    std::size_t wrong = 0;
    for (int y = 0; y < l.height; ++y)
      for (int x = 0; x < l.width; ++x) {
        const int row = l.bottomUp ? l.height - 1 - y : y;
        const std::uint8_t* want =
            pixels.data() +
            (std::size_t(row) * std::size_t(l.width) + std::size_t(x)) * std::size_t(l.channels);
        wrong += !std::equal(want, want + 3, read.At(x, y));
      }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(PictureMap, ThumbnailsFitTheirSizeWithBarsOnlyWhereLegible) {
  // Extents of 2 x 1 micrometres.
  const auto record = Image(
      40, 40, [](int c, int) { return c; }, "2e-6", "1e-6");
  const RgbImage small = DrawThumbnail(record, AfmReader(), "/d/a.plt", 128);
  EXPECT_EQ(small.width, 128) << "a bare thumbnail fills its size";
  EXPECT_EQ(small.height, 64);
  const RgbImage large = DrawThumbnail(record, AfmReader(), "/d/a.plt", 256);
  EXPECT_LE(large.width, 256);
  EXPECT_LE(large.height, 256);
  EXPECT_GE(large.width, 250) << "the map and its bars fill the width";

  // A Z text as long as a header line may be (a file of other origin) is cut
  // short on the colour bar rather than squeezing the image to a pixel and
  // making the thumbnail wider than asked.
  auto labelled = Image(
      50, 50, [](int c, int r) { return c * r; }, "3 a.u.", "3 a.u.");
  std::get<TSTPDouble>(labelled).ZWert =
      "2499 counts of photons per pixel, as another program's header may say it at length";
  for (int size = 256; size <= 520; ++size) {
    const RgbImage thumbnail = DrawThumbnail(labelled, *FindReader(".stp"), "/d/a.stp", size);
    EXPECT_LE(thumbnail.width, size);
    EXPECT_LE(thumbnail.height, size);
    EXPECT_GE(std::max(thumbnail.width, thumbnail.height), size * 9 / 10) << size;
  }
}

}  // namespace
}  // namespace rastelo

namespace rastelo {
namespace {

// How many different grey levels the bare map of a record has.
std::size_t GreyLevels(const RgbImage& map) {
  std::vector<bool> seen(256, false);
  for (std::size_t i = 0; i < map.rgb.size(); i += 3) seen[map.rgb[i]] = true;
  return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), true));
}

TEST(PictureMapLook, RobustRangeKeepsASpikeFromMakingTheMapOneColour) {
  // A gentle ramp with one spike a thousand times its height.
  const LoadedRecord record =
      Image(64, 64, [](int c, int r) { return c == 10 && r == 20 ? 1000.0 : c * 0.01; });
  MapOptions options;
  options.bars = options.title = false;
  options.palette = Palette::Grey;
  EXPECT_LE(GreyLevels(DrawMap(record, AfmReader(), "/d/a.plt", options)), 2u);
  options.look.range = ParseColourRange("robust");
  EXPECT_GT(GreyLevels(DrawMap(record, AfmReader(), "/d/a.plt", options)), 60u);
  // A fixed range: the ramp's first half spans the whole scale.
  options.look.range = ParseColourRange("0.01:0.33");
  const RgbImage fixed = DrawMap(record, AfmReader(), "/d/a.plt", options);
  EXPECT_EQ(Grey(fixed, 0, 0), 0);
  EXPECT_EQ(Grey(fixed, 32, 0), 255);
  EXPECT_EQ(Grey(fixed, 63, 0), 255);
}

TEST(PictureMapLook, LevelledMapShowsTheFeatureNotTheTilt) {
  // A steep tilt with a small square on it: levelled, the square is the one
  // bright thing, and the colour bar names the levelled heights.
  const LoadedRecord record = Image(40, 40, [](int c, int r) {
    return 1e-7 * (c + 2 * r) + (c > 15 && c < 25 && r > 15 && r < 25 ? 2e-9 : 0.0);
  });
  MapOptions options;
  options.bars = options.title = false;
  options.palette = Palette::Grey;
  options.look.level = ParseLevelling("plane,mask,plane,zero");
  const RgbImage map = DrawMap(record, AfmReader(), "/d/a.plt", options);
  EXPECT_EQ(Grey(map, 20, 20), 255);
  EXPECT_EQ(Grey(map, 2, 2), 0);
  EXPECT_EQ(Grey(map, 37, 37), 0);
  // The bar's label: the levelled span of 2 nm, not the tilt's 12 um.
  MapOptions decorated;
  decorated.look.level = options.look.level;
  const RgbImage labelled = DrawMap(record, AfmReader(), "/d/a.plt", decorated);
  decorated.look.level = ParseLevelling("rows:mean");  // a row keeps its slope of 1e-7
  EXPECT_NE(DrawMap(record, AfmReader(), "/d/a.plt", decorated).rgb, labelled.rgb);
}

TEST(PictureMapLook, SpentRecordDrawsTheSamePicture) {
  // A record given up to the map or thumbnail is levelled where it is (the
  // heights of doubles), into the same picture, byte for byte, as a
  // record kept; with holes, bars and title, and the thumbnailer's look.
  LoadedRecord record = Image(50, 30, [](int c, int r) {
    return 1e-7 * (c - 3 * r) + 1e-9 * (r % 4) + (c > 20 && c < 30 && r > 10 ? 3e-9 : 0.0);
  });
  std::get<TSTPDouble>(record).Data[77] = NAN;
  const std::vector<double> raw(std::get<TSTPDouble>(record).Data.begin(),
                                std::get<TSTPDouble>(record).Data.end());
  for (const std::string& steps :
       {std::string("plane,mask,plane,zero"), std::string(kRecommendedLevelling)}) {
    SCOPED_TRACE(steps);
    MapOptions options;
    options.look.level = ParseLevelling(steps);
    options.look.range = ParseColourRange("robust");
    LoadedRecord spent = record;
    EXPECT_EQ(DrawMap(std::move(spent), AfmReader(), "/d/a.plt", options).rgb,
              DrawMap(record, AfmReader(), "/d/a.plt", options).rgb);
    EXPECT_NE(std::get<TSTPDouble>(spent).Data[0], raw[0]) << "levelled where it was";
    spent = record;
    EXPECT_EQ(DrawThumbnail(std::move(spent), AfmReader(), "/d/a.plt", 256, options.look).rgb,
              DrawThumbnail(record, AfmReader(), "/d/a.plt", 256, options.look).rgb);
  }
  EXPECT_TRUE(
      std::equal(raw.begin(), raw.end(), std::get<TSTPDouble>(record).Data.begin(),
                 [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }))
      << "a record kept stays as it was";
}

TEST(PictureMapLook, AmplitudeTextsScaleWithTheRangeShown) {
  EXPECT_EQ(ScaledAmplitudeText(" 523 a.u. ", 1), "523 a.u.");
  EXPECT_EQ(ScaledAmplitudeText("523 a.u.", 0.5), "261.5 a.u.");
  EXPECT_EQ(ScaledAmplitudeText("8nm", 0.25), "2nm");
  EXPECT_EQ(ScaledAmplitudeText("nm", 0.25), "nm");
}

}  // namespace
}  // namespace rastelo
