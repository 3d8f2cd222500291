// The surface model without OpenGL: grids of every level of detail, bands and
// their strips, vertices, walls, plate and axes on small grids worked out by
// hand; the plan of levels and its memory; the choice of a level from the
// time of the last frame; and the builder thread.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "viewer/detailchooser.h"
#include "viewer/surface.h"
#include "viewer/surfacebuilder.h"

namespace rastelo {
namespace {

using V = std::array<float, 3>;

// An mx x my matrix with the heights given row by row.
TSINGLE Matrix(std::int32_t mx, std::int32_t my, const std::vector<float>& heights) {
  TSINGLE m;
  m.Allocate(mx, my);
  for (std::int32_t y = 1; y <= my; ++y)
    for (std::int32_t x = 1; x <= mx; ++x)
      m(x, y) = heights[static_cast<std::size_t>((y - 1) * mx + (x - 1))];
  return m;
}

TSINGLE Ramp(std::int32_t mx, std::int32_t my) {
  std::vector<float> heights;
  for (std::int32_t y = 1; y <= my; ++y)
    for (std::int32_t x = 1; x <= mx; ++x)
      heights.push_back(static_cast<float>((x * 7 + y * 13) % 101) / 100);
  return Matrix(mx, my, heights);
}

std::vector<std::int32_t> Columns(const SurfaceGrid& g) {
  std::vector<std::int32_t> c;
  for (std::int32_t i = 0; i < g.Columns(); ++i) c.push_back(g.ImageColumn(i));
  return c;
}
std::vector<std::int32_t> Rows(const SurfaceGrid& g) {
  std::vector<std::int32_t> r;
  for (std::int32_t j = 0; j < g.Rows(); ++j) r.push_back(g.ImageRow(j));
  return r;
}

TEST(SurfaceGrid, TakesEveryStepthColumnAndRowWithTheFirstAndLast) {
  struct Case {
    std::int32_t mx, my, step;
    std::vector<std::int32_t> columns, rows;
  };
  const Case cases[] = {
      {4, 3, 1, {1, 2, 3, 4}, {1, 2, 3}},
      {10, 7, 4, {1, 5, 9, 10}, {1, 5, 7}},
      {9, 9, 4, {1, 5, 9}, {1, 5, 9}},  // the last falls on the step
      {1, 5, 3, {1}, {1, 4, 5}},
      {5, 1, 2, {1, 3, 5}, {1}},
      {0, 0, 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mx) + " x " + std::to_string(c.my) + " step " +
                 std::to_string(c.step));
    const SurfaceGrid g(c.mx, c.my, c.step);
    EXPECT_EQ(Columns(g), c.columns);
    EXPECT_EQ(Rows(g), c.rows);
    EXPECT_EQ(g.Points(), static_cast<std::int64_t>(c.columns.size() * c.rows.size()));
  }
}

TEST(SurfaceGrid, BandsShareTheirBorderColumnAndTheLastMayBeNarrower) {
  struct Case {
    std::int32_t mx, my;
    std::int32_t bands, lastColumns;
  };
  for (const Case c : {Case{40, 3, 2, 9}, Case{32, 5, 1, 32}, Case{63, 2, 2, 32}, Case{64, 2, 3, 2},
                       Case{2, 2, 1, 2}, Case{1, 9, 0, 0}, Case{9, 1, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.mx) + " x " + std::to_string(c.my));
    const SurfaceGrid g(c.mx, c.my, 1);
    ASSERT_EQ(g.Bands(), c.bands);
    if (c.bands == 0) {
      EXPECT_EQ(g.Vertices(), 0);
      continue;
    }
    std::int64_t vertices = 0;
    for (std::int32_t b = 0; b < g.Bands(); ++b) {
      EXPECT_EQ(g.BandFirstVertex(b), vertices);
      EXPECT_EQ(g.BandFirstColumn(b), b * (kBandColumns - 1));
      vertices += g.BandVertices(b);
    }
    EXPECT_EQ(g.Vertices(), vertices);
    EXPECT_EQ(g.BandColumns(g.Bands() - 1), c.lastColumns);
    EXPECT_EQ(g.BandFirstColumn(g.Bands() - 1) + c.lastColumns, g.Columns()) << "ends on the last";
  }
}

TEST(BandStrip, RunsForthAndBackAlongRowPairs) {
  // Vertex numbers of a band 3 wide: row r, column c is 3 r + c.
  EXPECT_EQ(BandStrip(3, 3), (std::vector<std::uint32_t>{0, 3, 1, 4, 2, 5, 5, 8, 4, 7, 3, 6}));
  EXPECT_TRUE(BandStrip(3, 1).empty());
  EXPECT_TRUE(BandStrip(0, 4).empty());
}

TEST(BandStrip, ItsTrianglesCoverEveryCellOnceAndNothingElse) {
  for (const auto& [columns, rows] : std::vector<std::pair<std::int32_t, std::int32_t>>{
           {2, 2}, {3, 4}, {32, 7}, {5, 2}, {1, 5}}) {
    SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
    const std::vector<std::uint32_t> strip = BandStrip(columns, rows);
    EXPECT_EQ(static_cast<std::int64_t>(strip.size()),
              SurfaceGrid(columns, rows, 1).StripIndices(columns));
    std::map<std::pair<std::int32_t, std::int32_t>, std::set<std::uint32_t>> cells;
    std::map<std::pair<std::int32_t, std::int32_t>, int> triangles;
    for (std::size_t k = 0; k + 2 < strip.size(); ++k) {
      const std::uint32_t a = strip[k], b = strip[k + 1], c = strip[k + 2];
      if (a == b || b == c || a == c) continue;  // joins two row pairs
      const std::int32_t row = static_cast<std::int32_t>(std::min({a, b, c}) / columns);
      std::int32_t left = columns;
      for (std::uint32_t v : {a, b, c}) {
        const auto r = static_cast<std::int32_t>(v / columns),
                   col = static_cast<std::int32_t>(v % columns);
        ASSERT_TRUE(r == row || r == row + 1) << "a triangle across rows";
        left = std::min(left, col);
      }
      for (std::uint32_t v : {a, b, c}) {
        ASSERT_LE(static_cast<std::int32_t>(v % columns) - left, 1) << "a triangle across columns";
        cells[{row, left}].insert(v);
      }
      ++triangles[{row, left}];
    }
    EXPECT_EQ(static_cast<std::int32_t>(cells.size()), (columns - 1) * (rows - 1));
    for (const auto& [cell, corners] : cells) {
      EXPECT_EQ(corners.size(), 4u) << cell.first << ", " << cell.second;
      EXPECT_EQ(triangles[cell], 2);
    }
  }
}

TEST(FillBands, VerticesHoldPositionHeightAndColourBandByBand) {
  const TSINGLE m = Matrix(2, 2, {0.0f, 0.5f, 1.0f, 0.25f});
  const SurfaceGrid g(2, 2, 1);
  ViewerState state;
  const PackedColours colours = PackColours(state.ColorTable);
  std::vector<SurfaceVertex> v(static_cast<std::size_t>(g.Vertices()));
  FillBands(m, g, SurfaceCoordinates(2, 2), colours, 0, g.Bands(), v.data());
  ASSERT_EQ(v.size(), 4u);
  // x and y of index 1 are 1/2 - 0.5 = 0; heights stay as normalised: the
  // painter scales them by 1 / Faktor.
  const std::vector<V> want = {{0, 0, 0}, {0.5f, 0, 0.5f}, {0, 0.5f, 1}, {0.5f, 0.5f, 0.25f}};
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ((V{v[k].x, v[k].y, v[k].z}), want[k]) << k;
  // 0: entry 0 (0, 1/64, 63/64); 0.5: entry 128 (1, 63/64, 0), as 127.5
  // rounds to even; 1: entry 255, white; 0.25: 63.75 rounds to entry 64.
  using C = std::array<std::uint8_t, 4>;
  EXPECT_EQ(v[0].colour, (C{0, 4, 251, 255}));
  EXPECT_EQ(v[1].colour, (C{255, 251, 0, 255}));
  EXPECT_EQ(v[2].colour, (C{255, 255, 255, 255}));
  EXPECT_EQ(v[3].colour, (C{4, 255, 0, 255}));

  // A grid two bands wide: the shared column appears in both, and any run
  // of bands fills what the whole fills.
  const TSINGLE wide = Ramp(40, 3);
  const SurfaceGrid g2(40, 3, 1);
  std::vector<SurfaceVertex> all(static_cast<std::size_t>(g2.Vertices()));
  const SurfaceCoordinates at(40, 3);
  FillBands(wide, g2, at, colours, 0, 2, all.data());
  const SurfaceVertex& endOfFirst = all[kBandColumns - 1];  // row 1, column 32
  const SurfaceVertex& startOfSecond = all[static_cast<std::size_t>(g2.BandFirstVertex(1))];
  EXPECT_EQ(endOfFirst.x, at.x[32]);
  EXPECT_EQ(startOfSecond.x, at.x[32]);
  EXPECT_EQ(startOfSecond.z, wide(32, 1));
  std::vector<SurfaceVertex> second(static_cast<std::size_t>(g2.BandVertices(1)));
  FillBands(wide, g2, at, colours, 1, 1, second.data());
  for (std::size_t k = 0; k < second.size(); ++k) {
    const SurfaceVertex& a = second[k];
    const SurfaceVertex& b = all[static_cast<std::size_t>(g2.BandFirstVertex(1)) + k];
    EXPECT_EQ((std::tuple(a.x, a.y, a.z, a.colour)), (std::tuple(b.x, b.y, b.z, b.colour)));
  }
}

// A matrix of 16-bit samples: each sample's height is the entry of its bit
// pattern, so a signed sample reads the entry of its two's complement.
TEST(HeightMatrix, SamplesReadTheHeightOfTheirBitPattern) {
  auto heights = std::make_shared<SampleHeights>();
  for (std::size_t p = 0; p < heights->size(); ++p) (*heights)[p] = static_cast<float>(p);
  TSINGLE m;
  m.TakeSamples(
      std::vector<std::int16_t, UninitialisedAllocator<std::int16_t>>{0, 1, -1, 7, -32768, 32767},
      3, 2, heights);
  EXPECT_EQ(m.Columns(), 3);
  EXPECT_EQ(m.Rows(), 2);
  const float want[2][3] = {{0, 1, 65535}, {7, 32768, 32767}};
  for (std::int32_t y = 1; y <= 2; ++y)
    for (std::int32_t x = 1; x <= 3; ++x) EXPECT_EQ(m(x, y), want[y - 1][x - 1]) << x << ", " << y;
  m.Visit([&](const auto& at) {
    for (std::int32_t y = 1; y <= 2; ++y)
      for (std::int32_t x = 1; x <= 3; ++x) EXPECT_EQ(at(x, y), want[y - 1][x - 1]);
  });
  // Samples that do not fill the sizes are refused, and the matrix kept.
  EXPECT_THROW(m.TakeSamples(std::vector<std::uint16_t, UninitialisedAllocator<std::uint16_t>>(5),
                             3, 2, heights),
               std::invalid_argument);
  EXPECT_EQ(m(3, 2), 32767);
}

// Copies share the heights until one is written; writing a matrix of
// samples turns it into Singles of the same heights.
TEST(HeightMatrix, CopiesStayApartWhenOneIsWritten) {
  TSINGLE singles = Matrix(2, 2, {0.0f, 0.5f, 1.0f, 0.25f});
  const TSINGLE kept = singles;
  singles(2, 1) = 0.75f;
  EXPECT_EQ(singles(2, 1), 0.75f);
  EXPECT_EQ(kept(2, 1), 0.5f);

  auto heights = std::make_shared<SampleHeights>();
  for (std::size_t p = 0; p < heights->size(); ++p) (*heights)[p] = static_cast<float>(p) / 4;
  TSINGLE samples;
  samples.TakeSamples(
      std::vector<std::uint16_t, UninitialisedAllocator<std::uint16_t>>{4, 8, 12, 16}, 2, 2,
      heights);
  const TSINGLE before = samples;
  samples(1, 2) = -1;
  const float want[] = {1, 2, -1, 4};
  const float wantBefore[] = {1, 2, 3, 4};
  for (std::int32_t y = 1; y <= 2; ++y)
    for (std::int32_t x = 1; x <= 2; ++x) {
      EXPECT_EQ(samples(x, y), want[(y - 1) * 2 + x - 1]) << x << ", " << y;
      EXPECT_EQ(before(x, y), wantBefore[(y - 1) * 2 + x - 1]) << x << ", " << y;
    }
}

// The surface of a matrix of samples is the surface of the same heights as
// Singles.
TEST(FillBands, SamplesGiveTheVerticesOfTheirHeights) {
  auto heights = std::make_shared<SampleHeights>();
  for (std::size_t p = 0; p < heights->size(); ++p)
    (*heights)[p] = static_cast<float>(p % 1000) / 999;
  std::vector<std::uint16_t, UninitialisedAllocator<std::uint16_t>> samples;
  std::vector<float> singles;
  for (std::int32_t k = 0; k < 40 * 3; ++k) {
    samples.push_back(static_cast<std::uint16_t>(k * 2654435761u >> 16));
    singles.push_back((*heights)[samples.back()]);
  }
  TSINGLE fromSamples;
  fromSamples.TakeSamples(std::move(samples), 40, 3, heights);
  const TSINGLE fromSingles = Matrix(40, 3, singles);
  const SurfaceGrid g(40, 3, 1);
  const SurfaceCoordinates at(40, 3);
  const PackedColours colours = PackColours(ViewerState().ColorTable);
  std::vector<SurfaceVertex> a(static_cast<std::size_t>(g.Vertices())), b(a.size());
  FillBands(fromSamples, g, at, colours, 0, g.Bands(), a.data());
  FillBands(fromSingles, g, at, colours, 0, g.Bands(), b.data());
  for (std::size_t k = 0; k < a.size(); ++k)
    EXPECT_EQ((std::tuple(a[k].x, a[k].y, a[k].z, a[k].colour)),
              (std::tuple(b[k].x, b[k].y, b[k].z, b[k].colour)))
        << k;
}

TEST(ColourIndex, HeightsOutsideTheTableAndNaNPickItsEnds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float height;
    int entry;
  };
  for (const Case c :
       {Case{nan, 0}, Case{-3.0f, 0}, Case{7.0f, 255}, Case{0.0f, 0}, Case{1.0f, 255},
        Case{0.5f, 128}, Case{1.0f / 255, 1}, Case{std::numeric_limits<float>::infinity(), 255}}) {
    EXPECT_EQ(ColourIndex(c.height), c.entry) << c.height;
  }
}

TEST(ColourTable, RunsBlueGreenYellowRedWhite) {
  const ViewerState s;
  const struct {
    int entry;
    std::array<double, 3> rgb;
  } cases[] = {{0, {0, 1.0 / 64, 63.0 / 64}},  {63, {0, 1, 0}},
               {64, {1.0 / 64, 1, 0}},         {127, {1, 1, 0}},
               {128, {1, 63.0 / 64, 0}},       {191, {1, 0, 0}},
               {192, {1, 1.0 / 64, 1.0 / 64}}, {255, {1, 1, 1}}};
  for (const auto& c : cases) EXPECT_EQ(s.ColorTable[c.entry], c.rgb) << c.entry;
}

std::vector<V> Part(const SurfaceRim& rim, SurfaceRim::Part part) {
  return {rim.vertices.begin() + part.first, rim.vertices.begin() + part.first + part.count};
}

TEST(SurfaceRim, WallsPlateAndAxesOfATwoByTwoGrid) {
  const TSINGLE m = Matrix(2, 2, {0.0f, 0.5f, 1.0f, 0.25f});
  const SurfaceRim rim = MakeRim(m, SurfaceGrid(2, 2, 1), SurfaceCoordinates(2, 2), 10);
  // Each wall runs from the border heights (divided by Faktor) down to the
  // floor at -0.01: along row 1, row 2, column 1, column 2.
  EXPECT_EQ(Part(rim, rim.walls[0]),
            (std::vector<V>{{0, 0, 0}, {0, 0, -0.01f}, {0.5f, 0, 0.05f}, {0.5f, 0, -0.01f}}));
  EXPECT_EQ(Part(rim, rim.walls[1]),
            (std::vector<V>{
                {0, 0.5f, 0.1f}, {0, 0.5f, -0.01f}, {0.5f, 0.5f, 0.025f}, {0.5f, 0.5f, -0.01f}}));
  EXPECT_EQ(Part(rim, rim.walls[2]),
            (std::vector<V>{{0, 0, 0}, {0, 0, -0.01f}, {0, 0.5f, 0.1f}, {0, 0.5f, -0.01f}}));
  EXPECT_EQ(Part(rim, rim.walls[3]),
            (std::vector<V>{
                {0.5f, 0, 0.05f}, {0.5f, 0, -0.01f}, {0.5f, 0.5f, 0.025f}, {0.5f, 0.5f, -0.01f}}));
  // The plate reaches -0.5, one grid step beyond the walls at column and row 1.
  EXPECT_EQ(Part(rim, rim.plate), (std::vector<V>{{-0.5f, -0.5f, -0.01f},
                                                  {0.5f, -0.5f, -0.01f},
                                                  {-0.5f, 0.5f, -0.01f},
                                                  {0.5f, 0.5f, -0.01f}}));
  // The height axis up to 1 / Faktor, then x and y along the floor.
  EXPECT_EQ(Part(rim, rim.axes), (std::vector<V>{{-0.5f, 0.5f, -0.01f},
                                                 {-0.5f, 0.5f, 0.1f},
                                                 {-0.5f, -0.5f, -0.01f},
                                                 {0.5f, -0.5f, -0.01f},
                                                 {-0.5f, 0.5f, -0.01f},
                                                 {-0.5f, -0.5f, -0.01f}}));
}

TEST(SurfaceRim, HalvingFaktorDoublesWallsAndAxisButNotTheFloor) {
  const TSINGLE m = Matrix(3, 2, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
  const SurfaceGrid g(3, 2, 1);
  const SurfaceRim tall = MakeRim(m, g, SurfaceCoordinates(3, 2), 10);
  const SurfaceRim taller = MakeRim(m, g, SurfaceCoordinates(3, 2), 5);
  ASSERT_EQ(tall.vertices.size(), taller.vertices.size());
  int floors = 0;
  for (std::size_t k = 0; k < tall.vertices.size(); ++k) {
    if (tall.vertices[k][2] == -0.01f) {
      EXPECT_EQ(taller.vertices[k][2], -0.01f);
      ++floors;
    } else {
      EXPECT_FLOAT_EQ(taller.vertices[k][2], 2 * tall.vertices[k][2]) << k;
    }
  }
  EXPECT_GT(floors, 0);
  EXPECT_FLOAT_EQ(Part(taller, taller.axes)[1][2], 0.2f);
}

TEST(SurfaceRim, FollowsTheGridDrawnAndHasNoRowWallsOnOneColumn) {
  const TSINGLE m = Ramp(10, 7);
  // Every fourth column and row: walls through columns 1, 5, 9, 10.
  const SurfaceRim coarse = MakeRim(m, SurfaceGrid(10, 7, 4), SurfaceCoordinates(10, 7), 10);
  EXPECT_EQ(coarse.walls[0].count, 8);
  EXPECT_EQ(coarse.walls[2].count, 6);  // rows 1, 5, 7
  const SurfaceCoordinates at(10, 7);
  EXPECT_EQ(Part(coarse, coarse.walls[0])[4][0], at.x[9]);
  EXPECT_FLOAT_EQ(Part(coarse, coarse.walls[3])[2][2], m(10, 5) / 10);

  const SurfaceRim line = MakeRim(Ramp(1, 3), SurfaceGrid(1, 3, 1), SurfaceCoordinates(1, 3), 10);
  EXPECT_EQ(line.walls[0].count, 2);  // no area
  EXPECT_EQ(line.walls[1].count, 2);
  EXPECT_EQ(line.walls[2].count, 6);
  EXPECT_EQ(Part(line, line.walls[2])[0][0], 0.5f);  // column 1 at x = 1/1 - 0.5

  const SurfaceRim none = MakeRim(TSINGLE(), SurfaceGrid(0, 0, 1), SurfaceCoordinates(0, 0), 10);
  for (const SurfaceRim::Part& wall : none.walls) EXPECT_EQ(wall.count, 0);
  EXPECT_EQ(none.plate.count, 4);
  EXPECT_EQ(none.axes.count, 6);
}

TEST(SurfacePlan, LevelsHalveTheirPointsDownToAFewThousand) {
  struct Case {
    std::int32_t mx, my;
    std::int32_t finestStep;
  };
  for (const Case c :
       {Case{2048, 2048, 1}, Case{512, 512, 1}, Case{4100, 4100, 1}, Case{8192, 8192, 2},
        Case{20000, 100, 1}, Case{1, 100000, 2}, Case{1 << 26, 1, 1025}}) {
    SCOPED_TRACE(std::to_string(c.mx) + " x " + std::to_string(c.my));
    const SurfacePlan plan = PlanSurface(c.mx, c.my);
    ASSERT_FALSE(plan.levels.empty());
    EXPECT_EQ(plan.levels[0].Step(), c.finestStep);
    EXPECT_LE(plan.levels[0].Points(), kMaxSurfacePoints);
    EXPECT_LE(plan.levels[0].Columns(), kMaxSurfaceSide);
    EXPECT_LE(plan.levels[0].Rows(), kMaxSurfaceSide);
    for (std::size_t k = 1; k < plan.levels.size(); ++k) {
      EXPECT_LE(plan.levels[k].Points(), kMaxCoarsePoints);
      EXPECT_LT(plan.levels[k].Points(), plan.levels[k - 1].Points());
      // Whole steps: from 1 to 2 the points fall to a quarter, later by
      // about half.
      if (k >= 2) {
        EXPECT_GT(plan.levels[k].Points() * 4, plan.levels[k - 1].Points()) << k;
      }
    }
    const SurfaceGrid& first = plan.levels[static_cast<std::size_t>(plan.FirstPictureLevel())];
    EXPECT_LE(first.Points(), kFirstPicturePoints);
    // Every grid still spans the image.
    for (const SurfaceGrid& g : plan.levels) {
      EXPECT_EQ(g.ImageColumn(g.Columns() - 1), c.mx);
      EXPECT_EQ(g.ImageRow(g.Rows() - 1), c.my);
    }
  }
  // A small image is one level, drawn in full at once.
  const SurfacePlan small = PlanSurface(60, 40);
  EXPECT_EQ(small.levels.size(), 1u);
  EXPECT_EQ(small.FirstPictureLevel(), 0);
  EXPECT_EQ(PlanSurface(512, 512).FirstPictureLevel(), 0);
  EXPECT_EQ(PlanSurface(0, 0).levels.size(), 1u);
}

TEST(SurfacePlan, TheSurfaceOfAnyImageStaysWithinAFewHundredMegabytes) {
  // 16 bytes a point and the strips' patterns, for all levels together.
  EXPECT_LT(PlanSurface(2048, 2048).Bytes(), 100'000'000);
  EXPECT_LT(PlanSurface(4096, 4096).Bytes(), 320'000'000);
  // The largest PT3 image (2^26 pixels) is drawn from every second sample.
  EXPECT_LT(PlanSurface(8192, 8192).Bytes(), 320'000'000);
  EXPECT_LT(PlanSurface(65536, 1024).Bytes(), 320'000'000);
  // The walls of a line of 2^26 samples follow no more than 65536 of them.
  const SurfacePlan line = PlanSurface(1 << 26, 1);
  EXPECT_LE(line.levels[0].Columns(), kMaxSurfaceSide);
}

TEST(DetailChooser, TakesTheFinestLevelTheLastFrameSaysFits) {
  const std::vector<std::int64_t> points = {4'000'000, 1'000'000, 250'000, 60'000, 4'000};
  auto all = [](std::int32_t) { return true; };
  DetailChooser chooser;
  chooser.Measured(1'000'000, 0.1, 0.005);  // 10 million points a second, 5 ms besides
  EXPECT_EQ(chooser.PointsWithin(0.01), 100'000);
  EXPECT_EQ(chooser.PointsWithin(0.01, true), 50'000);
  EXPECT_EQ(chooser.Choose(points, all, 0.02), 3);  // 15 ms for the surface
  EXPECT_EQ(chooser.Choose(points, all, 0.031), 2);
  EXPECT_EQ(chooser.Choose(points, all, 1.0), 0);
  // Only complete levels count; with none fast enough, the coarsest.
  EXPECT_EQ(chooser.Choose(
                points, [](std::int32_t level) { return level != 2; }, 0.03),
            3);
  EXPECT_EQ(chooser.Choose(
                points, [](std::int32_t level) { return level < 2; }, 0.03),
            1);
  EXPECT_EQ(chooser.Choose(points, [](std::int32_t) { return false; }), -1);
  // Captions alone over the budget: the coarsest available.
  chooser.Measured(1'000'000, 0.1, 0.05);
  EXPECT_EQ(chooser.Choose(points, all, 0.03), 4);
  // A fast graphics processor keeps the full surface while the view moves.
  chooser.Measured(4'000'000, 0.004, 0.001);
  EXPECT_EQ(chooser.Choose(points, all), 0);
  chooser.Measured(0, 0.5, 0.001);  // no surface drawn: its cost is not learnt
  EXPECT_EQ(chooser.Choose(points, all), 0);
}

TEST(SurfaceBuilder, BuildsTheLevelsAskedForInOrderAsFillBandsDoes) {
  const std::int32_t mx = 700, my = 300;
  const TSINGLE m = Ramp(mx, my);
  const ViewerState state;
  const SurfacePlan plan = PlanSurface(mx, my);
  ASSERT_GE(plan.levels.size(), 3u);
  SurfaceBuilder builder(m, state.ColorTable, plan, {0, 2}, {});
  std::vector<SurfaceChunk> chunks;
  builder.Drain([&](SurfaceChunk&& chunk) { chunks.push_back(std::move(chunk)); });
  EXPECT_TRUE(builder.Finished());
  EXPECT_FALSE(builder.OutOfMemory());

  const PackedColours colours = PackColours(state.ColorTable);
  std::map<std::int32_t, std::vector<SurfaceVertex>> levels;
  std::int32_t lastLevel = 0;
  for (const SurfaceChunk& chunk : chunks) {
    ASSERT_GE(chunk.level, lastLevel) << "levels in the order asked for";
    lastLevel = chunk.level;
    std::vector<SurfaceVertex>& got = levels[chunk.level];
    const SurfaceGrid& g = plan.levels[static_cast<std::size_t>(chunk.level)];
    ASSERT_EQ(g.BandFirstVertex(chunk.firstBand), static_cast<std::int64_t>(got.size()))
        << "bands in order";
    EXPECT_LE(chunk.vertices.size() * sizeof(SurfaceVertex), SurfaceBuilder::kChunkBytes);
    got.insert(got.end(), chunk.vertices.begin(), chunk.vertices.end());
  }
  ASSERT_EQ(levels.size(), 2u);
  for (const auto& [level, got] : levels) {
    const SurfaceGrid& g = plan.levels[static_cast<std::size_t>(level)];
    std::vector<SurfaceVertex> want(static_cast<std::size_t>(g.Vertices()));
    FillBands(m, g, SurfaceCoordinates(mx, my), colours, 0, g.Bands(), want.data());
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(SurfaceVertex)), 0);
  }
}

TEST(SurfaceBuilder, StopsAtOnceWhenNobodyTakesItsChunks) {
  // Far more than its queue holds: it waits, and ends when destroyed.
  const ViewerState state;
  int ready = 0;
  {
    SurfaceBuilder builder(Ramp(3000, 3000), state.ColorTable, PlanSurface(3000, 3000), {0},
                           [&] { ++ready; });
    while (!builder.Waiting()) std::this_thread::yield();
    const std::vector<SurfaceChunk> taken = builder.Take(1);
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_FALSE(builder.Finished());
  }
  EXPECT_GE(ready, 1);
}

}  // namespace
}  // namespace rastelo
