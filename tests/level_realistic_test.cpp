// Levelling generated images that look like real ones (tools/realistic.h):
// molecules on a tilted, bowed substrate with scan-line offsets and noise.
// With the recommended levelling the background is as flat as the noise
// allows and the molecules keep their heights; the table printed gives the
// measurements docs/processing.md quotes for every recipe tried.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "processing/level.h"
#include "processing/statistics.h"
#include "tools/realistic.h"

namespace rastelo {
namespace {

struct Outcome {
  double spread;       // standard deviation of the background, in noises
  double worstHeight;  // the largest relative error of a molecule's height
};

Outcome Measure(const gen::RealisticHeights& truth, const std::string& steps) {
  TSTPDouble image = Levelled(truth.image, ParseLevelling(steps));
  std::vector<double> background;
  for (std::size_t i = 0; i < image.Data.size(); ++i)
    if (!truth.feature[i]) background.push_back(image.Data[i]);
  const double mean = Mean(background);
  double sum = 0;
  for (const double v : background) sum += (v - mean) * (v - mean);
  Outcome outcome{std::sqrt(sum / background.size()) / truth.noise, 0};
  // A molecule's height: the median of its flat top over the median of the
  // background around it (a ring from 5 to 12 samples beyond its edge).
  for (const gen::Molecule& m : truth.molecules) {
    std::vector<double> top, ring;
    for (std::int32_t y = 0; y < image.SizeY; ++y)
      for (std::int32_t x = 0; x < image.SizeX; ++x) {
        const double r = std::hypot(x - m.x, y - m.y);
        const double z = image.Data[std::size_t(y) * image.SizeX + x];
        if (r <= m.radius - 0.5) top.push_back(z);
        if (r > m.radius + 5 && r < m.radius + 12) ring.push_back(z);
      }
    const double height = MedianOf(top) - MedianOf(ring);
    outcome.worstHeight = std::max(outcome.worstHeight, std::abs(height / m.height - 1));
  }
  return outcome;
}

TEST(LevellingRealistic, RecommendedRecipeFlattensTheBackgroundAndKeepsTheMolecules) {
  const char* recipes[] = {"none",
                           "plane",
                           "plane,rows",
                           "rows,plane",
                           "rows:median-diff,plane",
                           "rows,poly:2",
                           "rows,plane,mask,rows,plane,zero",
                           "rows,plane,mask,rows,poly:2,zero",
                           kRecommendedLevelling.data()};
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    gen::SampleShape shape;
    shape.columns = 512;
    shape.rows = 512;
    shape.seed = seed;
    const gen::RealisticHeights truth = gen::MakeRealisticHeights(shape);
    ASSERT_GE(truth.molecules.size(), 8u);
    for (const char* recipe : recipes) {
      const Outcome outcome = Measure(truth, recipe);
      std::printf("seed %u  %-40s background %6.3f noise  worst height error %6.2f %%\n", seed,
                  recipe, outcome.spread, 100 * outcome.worstHeight);
    }
    const Outcome best = Measure(truth, std::string(kRecommendedLevelling));
    EXPECT_LT(std::abs(best.spread - 1), 0.10) << "seed " << seed;
    EXPECT_LT(best.worstHeight, 0.05) << "seed " << seed;
    // Without levelling, the tilt hides everything.
    EXPECT_GT(Measure(truth, "none").spread, 50);
  }
}

}  // namespace
}  // namespace rastelo
