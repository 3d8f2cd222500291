// The File tab's Colour choice: a PT3 file's count surface coloured by the
// mean arrival time of its photons, the heights unchanged, the range in ns
// in the Z caption; other files keep their heights' colours.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil.h"
#include "tools/generators.h"
#include "viewer/surface.h"
#include "viewer_fakes.h"

namespace rastelo {
namespace {

using testing::FakeViewer;
using testing::TempDir;

// The vertex colours of the finest grid.
std::vector<SurfaceVertex> Vertices(const ViewerState& s) {
  const SurfacePlan plan = PlanSurface(s.MXSize, s.MYSize);
  const SurfaceGrid& grid = plan.levels.front();
  const SurfaceCoordinates at(grid.ImageColumns(), grid.ImageRows());
  std::vector<SurfaceVertex> vertices(static_cast<std::size_t>(grid.BandFirstVertex(grid.Bands())));
  FillBands(s.Matrix, grid, at, PackColours(s.ColorTable), 0, grid.Bands(), vertices.data());
  return vertices;
}

TEST(ViewerColour, ArrivalTimesColourACountSurfaceWhoseHeightsStay) {
  TempDir dir;
  FakeViewer f;
  gen::SampleShape shape;
  shape.columns = 64;
  shape.rows = 32;
  shape.records = 300000;
  shape.decays = {{.tau1 = 1}, {.tau1 = 4}};
  f.main.files.push_back(gen::GeneratePt3(dir / "two", shape));
  f.main.files.push_back(gen::GenerateAfm(dir / "afm", {}));
  ASSERT_TRUE(f.Show(0));
  const ViewerState& s = f.viewer.State();
  const std::string counts = s.ZScale;
  const std::vector<SurfaceVertex> plain = Vertices(s);

  const std::uint64_t surface = s.SurfaceVersion;
  f.viewer.SetColour(1);
  EXPECT_NE(s.SurfaceVersion, surface);
  ASSERT_NE(s.Matrix.Colours(), nullptr);
  EXPECT_EQ(s.ZScale.rfind(counts, 0), 0u) << s.ZScale;
  EXPECT_NE(s.ZScale.find(" ns"), std::string::npos) << s.ZScale;
  const std::vector<SurfaceVertex> coloured = Vertices(s);
  ASSERT_EQ(coloured.size(), plain.size());
  // The heights stay; the halves of 1 and 4 ns take colours of both ends.
  for (std::size_t v = 0; v < plain.size(); ++v) EXPECT_EQ(coloured[v].z, plain[v].z);
  const float* colours = s.Matrix.Colours();
  EXPECT_LT(colours[16 * 64 + 5], 0.4f);
  EXPECT_GT(colours[16 * 64 + 60], 0.6f);

  f.viewer.KeyPress('x');  // the AFM file: its heights' colours
  EXPECT_EQ(s.Matrix.Colours(), nullptr);
  f.viewer.KeyPress('y');  // back: coloured again
  EXPECT_NE(s.Matrix.Colours(), nullptr);
  f.viewer.SetColour(0);
  EXPECT_EQ(s.Matrix.Colours(), nullptr);
  EXPECT_EQ(s.ZScale, counts);
}

}  // namespace
}  // namespace rastelo
