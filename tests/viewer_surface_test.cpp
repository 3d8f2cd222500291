// The geometry of the surface display list, recorded from the surface model
// in emission order: strips, walls, plate and axes, their vertices, colours
// and materials, on small grids worked out by hand.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "viewer/surface.h"

namespace rastelo {
namespace {

struct Call {
  enum What { Begin, End, FrontSpecular, BackShininess, Colour, Vertex } what;
  Primitive primitive = Primitive::Lines;
  std::array<float, 4> v{};
};

struct Recorder {
  std::vector<Call> calls;
  void Begin(Primitive p) { calls.push_back({Call::Begin, p}); }
  void End() { calls.push_back({Call::End}); }
  void FrontSpecular(const std::array<float, 4>& s) {
    calls.push_back({Call::FrontSpecular, {}, s});
  }
  void BackShininess(float s) { calls.push_back({Call::BackShininess, {}, {s}}); }
  void Colour(float r, float g, float b) { calls.push_back({Call::Colour, {}, {r, g, b}}); }
  void Vertex(float x, float y, float z) { calls.push_back({Call::Vertex, {}, {x, y, z}}); }

  // The calls between the n-th Begin and its End.
  std::vector<Call> Primitive(int n) const {
    int seen = -1;
    std::vector<Call> inside;
    bool in = false;
    for (const Call& c : calls) {
      if (c.what == Call::Begin && ++seen == n) {
        in = true;
        continue;
      }
      if (in && c.what == Call::End) break;
      if (in) inside.push_back(c);
    }
    return inside;
  }
  int Count(Call::What what) const {
    int n = 0;
    for (const Call& c : calls) n += c.what == what;
    return n;
  }
};

std::vector<std::array<float, 3>> Vertices(const std::vector<Call>& calls) {
  std::vector<std::array<float, 3>> v;
  for (const Call& c : calls)
    if (c.what == Call::Vertex) v.push_back({c.v[0], c.v[1], c.v[2]});
  return v;
}

struct Grid {
  ViewerState state;
  Grid(int mx, int my, std::vector<float> heights, float faktor = 10) {
    state.Matrix.Allocate(mx, my);
    state.MXSize = mx;
    state.MYSize = my;
    state.Faktor = faktor;
    for (int y = 1; y <= my; ++y)  // heights row by row
      for (int x = 1; x <= mx; ++x) state.Matrix(x, y) = heights[(y - 1) * mx + (x - 1)];
  }
  Recorder Emit() {
    Recorder r;
    EmitSurface(state, r);
    return r;
  }
};

using V = std::array<float, 3>;

TEST(ViewerSurface, TwoByTwoGivesOneCellFourWallsPlateAndAxes) {
  Grid g(2, 2, {0.0f, 0.5f, 1.0f, 0.25f});
  const Recorder r = g.Emit();
  ASSERT_EQ(r.Count(Call::Begin), 7);  // 1 strip, 4 walls, plate, axes
  ASSERT_EQ(r.Count(Call::End), 7);
  EXPECT_EQ(r.Count(Call::Vertex), 4 + 4 * 4 + 4 + 6);

  // The strip: specular material, then colour and vertex per corner in the
  // order (1,1), (2,1), (1,2), (2,2); x and y of index 1 are 1/2 - 0.5 = 0.
  const auto strip = r.Primitive(0);
  ASSERT_EQ(strip.size(), 9u);
  EXPECT_EQ(strip[0].what, Call::FrontSpecular);
  EXPECT_EQ(strip[0].v, (std::array<float, 4>{0.77f, 0.77f, 0.77f, 1.0f}));
  EXPECT_EQ(Vertices(strip),
            (std::vector<V>{{0, 0, 0}, {0.5f, 0, 0.05f}, {0, 0.5f, 0.1f}, {0.5f, 0.5f, 0.025f}}));
  for (std::size_t i = 1; i < strip.size(); i += 2) EXPECT_EQ(strip[i].what, Call::Colour);
  EXPECT_EQ(strip[1].v[0], 0.0f);  // height 0: entry 0 (0, 1/64, 63/64)
  EXPECT_EQ(strip[1].v[1], 1.0f / 64);
  EXPECT_EQ(strip[1].v[2], 63.0f / 64);
  // 0.5: entry 128 (1, 63/64, 0), as 127.5 rounds to even
  EXPECT_EQ(strip[3].v, (std::array<float, 4>{1, 63.0f / 64, 0, 0}));
  EXPECT_EQ(strip[5].v, (std::array<float, 4>{1, 1, 1, 0}));  // 1: entry 255, white
  // 0.25: 63.75 rounds to entry 64 (1/64, 1, 0).
  EXPECT_EQ(strip[7].v, (std::array<float, 4>{1.0f / 64, 1, 0, 0}));

  // The first wall sets the back shininess once, every wall its grey.
  const auto wall1 = r.Primitive(1);
  EXPECT_EQ(wall1[0].what, Call::BackShininess);
  EXPECT_EQ(wall1[0].v[0], 89.6f);
  EXPECT_EQ(wall1[1].what, Call::Colour);
  EXPECT_EQ(wall1[1].v, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0}));
  EXPECT_EQ(Vertices(wall1),
            (std::vector<V>{{0, 0, 0}, {0, 0, -0.01f}, {0.5f, 0, 0.05f}, {0.5f, 0, -0.01f}}));
  EXPECT_EQ(Vertices(r.Primitive(2)),
            (std::vector<V>{
                {0, 0.5f, 0.1f}, {0, 0.5f, -0.01f}, {0.5f, 0.5f, 0.025f}, {0.5f, 0.5f, -0.01f}}));
  EXPECT_EQ(Vertices(r.Primitive(3)),
            (std::vector<V>{{0, 0, 0}, {0, 0, -0.01f}, {0, 0.5f, 0.1f}, {0, 0.5f, -0.01f}}));
  EXPECT_EQ(Vertices(r.Primitive(4)),
            (std::vector<V>{
                {0.5f, 0, 0.05f}, {0.5f, 0, -0.01f}, {0.5f, 0.5f, 0.025f}, {0.5f, 0.5f, -0.01f}}));
  EXPECT_EQ(r.Count(Call::BackShininess), 1);
  for (int wall = 2; wall <= 5; ++wall) EXPECT_EQ(r.Primitive(wall)[0].what, Call::Colour);

  // The plate reaches -0.5, one grid step beyond the walls at column and row 1.
  EXPECT_EQ(Vertices(r.Primitive(5)), (std::vector<V>{{-0.5f, -0.5f, -0.01f},
                                                      {0.5f, -0.5f, -0.01f},
                                                      {-0.5f, 0.5f, -0.01f},
                                                      {0.5f, 0.5f, -0.01f}}));
  // Axes, black: height axis to 1 / Faktor, then x and y along the floor.
  const auto axes = r.Primitive(6);
  EXPECT_EQ(r.calls[r.calls.size() - 9].primitive, Primitive::Lines);
  EXPECT_EQ(axes[0].v, (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(Vertices(axes), (std::vector<V>{{-0.5f, 0.5f, -0.01f},
                                            {-0.5f, 0.5f, 0.1f},
                                            {-0.5f, -0.5f, -0.01f},
                                            {0.5f, -0.5f, -0.01f},
                                            {-0.5f, 0.5f, -0.01f},
                                            {-0.5f, -0.5f, -0.01f}}));
}

TEST(ViewerSurface, CountsFollowTheGridSize) {
  struct Case {
    int mx, my;
  };
  for (const Case c : {Case{5, 3}, Case{2, 7}, Case{1, 4}, Case{4, 1}, Case{1, 1}, Case{0, 0}}) {
    SCOPED_TRACE(std::to_string(c.mx) + " x " + std::to_string(c.my));
    Grid g(c.mx, c.my, std::vector<float>(static_cast<std::size_t>(c.mx * c.my), 0.3f));
    const Recorder r = g.Emit();
    const int cx = std::max(c.mx - 1, 0), cy = std::max(c.my - 1, 0);
    EXPECT_EQ(r.Count(Call::Vertex), 4 * cx * cy + 8 * cx + 8 * cy + 4 + 6);
    EXPECT_EQ(r.Count(Call::Begin), cx + 4 + 2);  // strips, walls, plate, axes
    const SurfaceCounts counts = CountSurfaceVertices(c.mx, c.my);
    EXPECT_EQ(counts.surface + counts.walls + counts.plate + counts.axes, r.Count(Call::Vertex));
  }
}

TEST(ViewerSurface, OneColumnBeginsNoStripAndEmptyRowWalls) {
  Grid g(1, 3, {0.2f, 0.4f, 0.6f});
  const Recorder r = g.Emit();
  EXPECT_EQ(r.Count(Call::FrontSpecular), 0);
  EXPECT_EQ(r.Primitive(0)[0].what, Call::BackShininess);  // the first wall comes first
  EXPECT_TRUE(Vertices(r.Primitive(0)).empty());
  EXPECT_TRUE(Vertices(r.Primitive(1)).empty());
  EXPECT_EQ(Vertices(r.Primitive(2)).size(), 8u);  // column walls at x = 1/1 - 0.5
  EXPECT_EQ(Vertices(r.Primitive(2))[0][0], 0.5f);
}

TEST(ViewerSurface, HalvingFaktorDoublesHeightsButNotTheFloor) {
  Grid tall(3, 2, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 10);
  Grid taller(3, 2, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 5);
  const auto a = tall.Emit().calls, b = taller.Emit().calls;
  ASSERT_EQ(a.size(), b.size());
  int floors = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].what != Call::Vertex) continue;
    if (a[i].v[2] == -0.01f) {
      EXPECT_EQ(b[i].v[2], -0.01f);
      ++floors;
    } else {
      EXPECT_FLOAT_EQ(b[i].v[2], 2 * a[i].v[2]) << i;
    }
  }
  EXPECT_GT(floors, 0);
  EXPECT_FLOAT_EQ(b[b.size() - 6].v[2], 0.2f);  // the height axis, 1 / 5
}

TEST(ViewerSurface, HeightsOutsideTheTableAndNaNPickItsEnds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float height;
    int entry;
  };
  for (const Case c :
       {Case{nan, 0}, Case{-3.0f, 0}, Case{7.0f, 255}, Case{0.0f, 0}, Case{1.0f, 255},
        Case{0.5f, 128}, Case{1.0f / 255, 1}, Case{std::numeric_limits<float>::infinity(), 255}}) {
    SCOPED_TRACE(c.height);
    EXPECT_EQ(ColourIndex(c.height), c.entry);
    Grid g(2, 2, {c.height, 0, 0, 0});
    const auto strip = g.Emit().Primitive(0);
    const auto& want = g.state.ColorTable[c.entry];
    EXPECT_EQ(strip[1].v[0], static_cast<float>(want[0]));
    EXPECT_EQ(strip[1].v[1], static_cast<float>(want[1]));
    EXPECT_EQ(strip[1].v[2], static_cast<float>(want[2]));
  }
}

TEST(ViewerSurface, ColourTableRunsBlueGreenYellowRedWhite) {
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

}  // namespace
}  // namespace rastelo
