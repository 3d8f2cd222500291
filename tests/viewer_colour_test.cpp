// The File tab's Colour choice: a PT3 file's count surface coloured by the
// mean arrival time of its photons or by their calibrated phase or
// modulation lifetime, the heights unchanged, the quantity and its range in
// ns in the Z caption; other files keep their heights' colours, and so does
// a lifetime without a calibration, which the caption says.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "readers/photonfile.h"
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

constexpr int kPhase = static_cast<int>(ColourBy::PhaseLifetime);
CalibrationSetting Given(double phase, double modulation) {
  CalibrationSetting setting;
  setting.kind = CalibrationKind::Given;
  setting.phase = phase;
  setting.modulation = modulation;
  return setting;
}
CalibrationSetting OfReference(std::string name, double tau) {
  CalibrationSetting setting;
  setting.kind = CalibrationKind::Reference;
  setting.reference = std::move(name);
  setting.referenceLifetime = tau;
  return setting;
}
constexpr int kModulation = static_cast<int>(ColourBy::ModulationLifetime);

// A file of 1 ns in its left half and 4 ns in its right, about a thousand
// photons a pixel, and a reference of 2.5 ns on the same set-up (the same
// delay of the instrument's response, which the calibration takes off).
class ViewerLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    gen::SampleShape shape;
    shape.columns = 64;
    shape.rows = 32;
    shape.records = 2000000;
    shape.decays = {{.tau1 = 1, .shift = 1.5}, {.tau1 = 4, .shift = 1.5}};
    f_.main.files.push_back(gen::GeneratePt3(dir_ / "two", shape));
    shape.records = 500000;
    shape.decays = {{.tau1 = 2.5, .shift = 1.5}};
    reference_ = gen::GeneratePt3(dir_ / "reference", shape);
    ASSERT_TRUE(f_.Show(0));
    counts_ = f_.viewer.State().ZScale;
  }
  CalibrationSetting Reference() const { return OfReference(reference_, 2.5); }
  // The mean of the lifetimes the colours of columns [from, to) stand for.
  double MeanShown(int from, int to) const {
    const ViewerState& s = f_.viewer.State();
    const ViewerController::Colouring& c = f_.viewer.ShownColouring();
    double sum = 0;
    int n = 0;
    for (int y = 0; y < s.MYSize; ++y)
      for (int x = from; x < to; ++x) {
        const float colour = s.Matrix.Colours()[y * s.MXSize + x];
        if (std::isnan(colour)) continue;
        sum += c.min + colour * (c.max - c.min);
        ++n;
      }
    return sum / n;
  }

  TempDir dir_;
  FakeViewer f_;
  std::string reference_, counts_;
};

TEST_F(ViewerLifetime, CalibratedLifetimesColourEachHalfByItsLifetime) {
  const CalibrationAtPeriod measured = ReadReferenceCalibration(reference_, 2.5);
  const CalibrationSetting given =
      Given(measured.calibration.phase * 180 / std::numbers::pi, measured.calibration.modulation);
  struct Case {
    int item;
    CalibrationSetting calibration;
    const char* quantity;
  };
  const Case cases[] = {
      {kPhase, Reference(), "phase lifetime"},
      {kModulation, Reference(), "modulation lifetime"},
      {kPhase, given, "phase lifetime"},
      {kModulation, given, "modulation lifetime"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quantity + std::string(c.calibration.kind == CalibrationKind::Given
                                              ? " with a given calibration"
                                              : " with a reference"));
    ASSERT_TRUE(f_.viewer.SetCalibration(c.calibration));
    f_.viewer.SetColour(c.item);
    const ViewerState& s = f_.viewer.State();
    ASSERT_NE(s.Matrix.Colours(), nullptr);
    EXPECT_EQ(f_.viewer.ShownColouring().by, static_cast<ColourBy>(c.item));
    // Columns two clear of the border between the halves; each half's
    // pixels scatter by a few per cent about its lifetime.
    EXPECT_NEAR(MeanShown(0, 30), 1.0, 0.03);
    EXPECT_NEAR(MeanShown(34, 64), 4.0, 0.1);
    char range[96];
    std::snprintf(range, sizeof range, "  colour: %s %.3f to %.3f ns", c.quantity,
                  f_.viewer.ShownColouring().min, f_.viewer.ShownColouring().max);
    EXPECT_EQ(s.ZScale.rfind(counts_ + range, 0), 0u) << s.ZScale;
    f_.viewer.SetColour(0);
    EXPECT_EQ(s.ZScale, counts_);
  }
  EXPECT_TRUE(f_.errors.empty());
}

TEST_F(ViewerLifetime, WithoutACalibrationTheHeightsKeepTheirColoursAndTheCaptionSaysWhy) {
  const ViewerState& s = f_.viewer.State();
  EXPECT_EQ(f_.viewer.Controls().calibrationText, "No calibration");
  f_.viewer.SetColour(kModulation);
  EXPECT_EQ(s.Matrix.Colours(), nullptr);
  EXPECT_EQ(f_.viewer.ShownColouring().by, ColourBy::Heights);
  EXPECT_EQ(s.ZScale, counts_ + "  colour: modulation lifetime needs a calibration");

  // A calibration colours the surface shown at once, and taking it away
  // takes the colours with it.
  const std::uint64_t uncalibrated = s.SurfaceVersion;
  ASSERT_TRUE(f_.viewer.SetCalibration(Reference()));
  EXPECT_NE(s.SurfaceVersion, uncalibrated);
  EXPECT_NE(s.Matrix.Colours(), nullptr);
  EXPECT_EQ(f_.viewer.Controls().calibrationText, "reference.pt3, 2.5 ns");
  ASSERT_TRUE(f_.viewer.SetCalibration({}));
  EXPECT_EQ(s.Matrix.Colours(), nullptr);
  EXPECT_EQ(s.ZScale, counts_ + "  colour: modulation lifetime needs a calibration");
  // The mean arrival time needs none.
  f_.viewer.SetColour(static_cast<int>(ColourBy::ArrivalTime));
  EXPECT_NE(s.Matrix.Colours(), nullptr);
  EXPECT_TRUE(f_.errors.empty());
}

TEST_F(ViewerLifetime, ACalibrationOfAnotherSyncPeriodColoursNothing) {
  // The reference, its sync rate 50 MHz instead of 40 MHz (a period of 20 ns).
  {
    std::fstream file(reference_, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(704);
    const char rate[4] = {static_cast<char>(0x80), static_cast<char>(0xF0), static_cast<char>(0xFA),
                          0x02};  // 50,000,000
    file.write(rate, 4);
  }
  ASSERT_TRUE(f_.viewer.SetCalibration(Reference()));
  f_.viewer.SetColour(kPhase);
  EXPECT_EQ(f_.viewer.State().Matrix.Colours(), nullptr);
  EXPECT_EQ(f_.viewer.State().ZScale,
            counts_ +
                "  colour: phase lifetime: the calibration's sync period is 20 ns, this "
                "file's 25 ns");
  // A given calibration holds for any file.
  ASSERT_TRUE(f_.viewer.SetCalibration(Given(-10, 1)));
  EXPECT_NE(f_.viewer.State().Matrix.Colours(), nullptr);
}

// The events a slow read lets through may set the colour and the
// calibration (the reference is read then, on its own); the file then shows
// with both once it is read.
TEST_F(ViewerLifetime, ACalibrationSetDuringASlowReadColoursTheFileRead) {
  int yields = 0;
  LoadHooks hooks;
  hooks.yield = [&] {
    if (yields++ != 0) return;
    f_.viewer.SetColour(kPhase);
    EXPECT_TRUE(f_.viewer.SetCalibration(Reference()));
  };
  f_.viewer.SetLoadHooks(hooks);
  ASSERT_TRUE(f_.Show(0));
  EXPECT_GT(yields, 0);
  EXPECT_NE(f_.viewer.State().Matrix.Colours(), nullptr);
  EXPECT_EQ(f_.viewer.ShownColouring().by, ColourBy::PhaseLifetime);
  EXPECT_NEAR(MeanShown(0, 30), 1.0, 0.03);
  EXPECT_TRUE(f_.errors.empty());
}

TEST_F(ViewerLifetime, AWrongCalibrationIsRefusedAndTheOneInForceStays) {
  const std::string afm = gen::GenerateAfm(dir_ / "afm", {});
  struct Case {
    CalibrationSetting setting;
    std::string error;
  };
  const Case cases[] = {
      {Given(0, 0),
       "Calibration: the phase must be a number of degrees and the modulation a number above 0"},
      {Given(NAN, 1),
       "Calibration: the phase must be a number of degrees and the modulation a number above 0"},
      {Given(0, INFINITY),
       "Calibration: the phase must be a number of degrees and the modulation a number above 0"},
      {OfReference("", 0), "Calibration: choose a reference file"},
      {OfReference(reference_, -1),
       "Calibration: the reference's lifetime must be a number of ns, 0 or above (0 for an "
       "instrument response)"},
      {OfReference(dir_ / "missing.pt3", 0),
       "Cannot calibrate with " + dir_ / "missing.pt3" + ": "},
      {OfReference(afm, 0), "Cannot calibrate with " + afm + ": holds no photon arrival times"},
  };
  const CalibrationSetting inForce = Given(12, 1.1);
  ASSERT_TRUE(f_.viewer.SetCalibration(inForce));
  f_.viewer.SetColour(kPhase);
  const std::string caption = f_.viewer.State().ZScale;
  ASSERT_NE(caption.find("phase lifetime"), std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    f_.errors.clear();
    EXPECT_FALSE(f_.viewer.SetCalibration(c.setting));
    ASSERT_EQ(f_.errors.size(), 1u);
    EXPECT_EQ(f_.errors[0].text.rfind(c.error, 0), 0u) << f_.errors[0].text;
    EXPECT_EQ(f_.viewer.Controls().calibration, inForce);
    EXPECT_EQ(f_.viewer.Controls().calibrationText, "12 deg, mod. 1.1");
    EXPECT_EQ(f_.viewer.State().ZScale, caption);
  }
}

}  // namespace
}  // namespace rastelo
