// Levelling: the text of the steps, and each step on backgrounds it must take
// off exactly (planes, polynomials, row offsets and their sums), with and
// without holes, on square, rectangular, one-row and one-column images.

#include "processing/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "processing/statistics.h"

namespace rastelo {
namespace {

TEST(LevellingText, ReadsAndWritesEachStep) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  const Case cases[] = {
      {"plane", "plane"},
      {"plane,rows", "plane,rows"},
      {" rows:median , plane,mask,rows,plane,zero ", "rows,plane,mask,rows,plane,zero"},
      {"poly:2", "poly:2"},
      {"poly:3x1", "poly:3x1"},
      {"poly:2x2", "poly:2"},
      {"poly:0x5", "poly:0x5"},
      {"rows:median-diff", "rows:median-diff"},
      {"rows:mean", "rows:mean"},
      {"rows:line", "rows:line"},
      {"mask:3", "mask"},
      {"mask:2.5", "mask:2.5"},
      {"mask:height=2e-9", "mask:height=2e-09"},
      {"zero:median", "zero"},
      {"zero:min", "zero:min"},
      {"none", "none"},
      {"", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Levelling steps = ParseLevelling(c.text);
    EXPECT_EQ(LevellingText(steps), c.canonical);
    EXPECT_EQ(ParseLevelling(LevellingText(steps)), steps);
  }
  EXPECT_EQ(ParseLevelling(kRecommendedLevelling).size(), 6u);
}

TEST(LevellingText, RefusesWhatIsNoStep) {
  for (const char* text : {"planes", "plane:1", "poly", "poly:6", "poly:2x", "poly:-1", "poly:ax2",
                           "rows:modus", "mask:0", "mask:-1", "mask:height=", "mask:nan",
                           "zero:max", "plane,,rows", "plane,", "Plane"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseLevelling(text), LevelSyntaxError);
  }
  try {
    ParseLevelling("plane,tilt");
    FAIL();
  } catch (const LevelSyntaxError& error) {
    EXPECT_EQ(std::string(error.what()),
              "levelling step \"tilt\": not a step (the steps are plane, poly, rows, mask and "
              "zero)");
  }
}

// An image of columns x rows samples, background(x, y) in column x, row y
// (both from 0).
struct Grid {
  std::int32_t columns, rows;
  std::vector<double> z;
  double& At(std::int32_t x, std::int32_t y) { return z[std::size_t(y) * columns + x]; }
};

Grid Make(std::int32_t columns, std::int32_t rows,
          const std::function<double(double, double)>& background) {
  Grid grid{columns, rows, std::vector<double>(std::size_t(columns) * rows)};
  for (std::int32_t y = 0; y < rows; ++y)
    for (std::int32_t x = 0; x < columns; ++x) grid.At(x, y) = background(x, y);
  return grid;
}

double FiniteSpan(const std::vector<double>& z) {
  double low = INFINITY, high = -INFINITY;
  for (const double v : z)
    if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
  return high - low;
}

// Holes of every kind at scattered places; their positions are returned.
std::vector<std::size_t> Punch(Grid& grid) {
  std::vector<std::size_t> holes;
  const double kinds[] = {std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY};
  for (std::size_t i = 3, k = 0; i < grid.z.size(); i += 7, ++k) {
    grid.z[i] = kinds[k % 3];
    holes.push_back(i);
  }
  return holes;
}

// Row offsets of no pattern: what a piezo's creep leaves between scan lines.
double Offset(double y) {
  return 3.0 * std::sin(1.7 * y * y + 0.3) + (static_cast<int>(y) % 3 == 0 ? 5.0 : 0.0);
}

struct ExactCase {
  const char* name;
  const char* steps;
  std::function<double(double, double)> background;
  bool withHoles = true;  // exact with holes too
};

// Every finite sample within 1e-12 of the background's span of 0 afterwards,
// and every hole as it was.
void ExpectRemoved(const ExactCase& c, std::int32_t columns, std::int32_t rows, bool holes) {
  SCOPED_TRACE(std::string(c.name) + " by " + c.steps + " on " + std::to_string(columns) + "x" +
               std::to_string(rows) + (holes ? " with holes" : ""));
  Grid grid = Make(columns, rows, c.background);
  const double span = FiniteSpan(grid.z);
  std::vector<std::size_t> punched;
  if (holes) punched = Punch(grid);
  const std::vector<double> before = grid.z;
  LevelInPlace(grid.z.data(), columns, rows, ParseLevelling(c.steps));
  for (std::size_t i = 0; i < grid.z.size(); ++i) {
    if (!std::isfinite(before[i])) {
      if (std::isnan(before[i]))
        EXPECT_TRUE(std::isnan(grid.z[i])) << i;
      else
        EXPECT_EQ(grid.z[i], before[i]) << i;
      continue;
    }
    ASSERT_LE(std::abs(grid.z[i]), 1e-12 * std::max(span, 1.0)) << "sample " << i;
  }
}

TEST(Levelling, RemovesExactBackgrounds) {
  std::vector<ExactCase> cases = {
      {"a plane", "plane", [](double x, double y) { return 7.5 + 0.31 * x - 1.7 * y; }},
      {"a plane of nanometres", "plane",
       [](double x, double y) { return 1e-9 * (40 + 0.11 * x + 0.02 * y); }},
      {"a constant", "zero", [](double, double) { return -4.25; }},
      {"row offsets", "rows", [](double, double y) { return Offset(y); }},
      {"row offsets", "rows:mean", [](double, double y) { return Offset(y); }},
      {"row offsets", "rows:median-diff,zero", [](double, double y) { return Offset(y); }},
      {"row offsets and a plane", "rows:line",
       [](double x, double y) { return Offset(y) + 0.5 * x - 0.25 * y; }},
      {"row offsets and a plane", "rows:median-diff,plane",
       [](double x, double y) { return Offset(y) + 0.5 * x - 0.25 * y; }},
      {"row offsets and a plane", "plane,rows",
       [](double x, double y) { return Offset(y) + 0.5 * x - 0.25 * y; }, false},
      {"row offsets and a plane", "rows,plane",
       [](double x, double y) { return Offset(y) + 0.5 * x - 0.25 * y; }, false},
      {"row offsets and a bow", "rows,poly:2x0",
       [](double x, double y) { return Offset(y) + 0.01 * (x - 9) * (x - 9) + 0.5 * x; }, false},
      {"a plane, then zero at the median", "plane,zero",
       [](double x, double y) { return 1 + x + y; }},
  };
  // Polynomials of every degree offered up to 3 (and the highest), each by
  // the poly step of its own degrees.
  static std::vector<std::string> names;
  static std::vector<std::string> texts;
  names.reserve(64);
  texts.reserve(64);
  for (int dx : {0, 1, 2, 3, kMaxPolyDegree})
    for (int dy : {0, 1, 2, 3, kMaxPolyDegree}) {
      names.push_back("a polynomial " + std::to_string(dx) + "x" + std::to_string(dy));
      texts.push_back("poly:" + std::to_string(dx) + "x" + std::to_string(dy));
      cases.push_back({names.back().c_str(), texts.back().c_str(), [dx, dy](double x, double y) {
                         double sum = 0;
                         for (int i = 0; i <= dx; ++i)
                           for (int j = 0; j <= dy; ++j)
                             sum += (1.0 + i - 0.5 * j) * std::pow(x / 7 - 1, i) *
                                    std::pow(y / 5 - 2, j);
                         return sum;
                       }});
    }
  for (const ExactCase& c : cases)
    for (const auto& [columns, rows] : {std::pair{37, 23}, std::pair{23, 37}, std::pair{64, 64},
                                        std::pair{1, 17}, std::pair{19, 1}, std::pair{1, 1}})
      for (const bool holes : {false, true})
        if (!holes || c.withHoles) ExpectRemoved(c, columns, rows, holes);
}

TEST(Levelling, MaskKeepsAFeatureFromBendingTheBackground) {
  // A tilted plane with a block ten times its span standing on it: the plane
  // alone is bent by the block; with the mask, the background is flat to
  // rounding and the block keeps its height.
  Grid grid = Make(40, 30, [](double x, double y) { return 0.2 * x + 0.1 * y; });
  for (int y = 10; y < 15; ++y)
    for (int x = 20; x < 26; ++x) grid.At(x, y) += 100;
  Grid plain = grid;
  LevelInPlace(plain.z.data(), 40, 30, ParseLevelling("plane"));
  LevelInPlace(grid.z.data(), 40, 30, ParseLevelling("plane,mask,plane"));
  double worstPlain = 0, worst = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool block = y >= 10 && y < 15 && x >= 20 && x < 26;
      if (block) {
        EXPECT_NEAR(grid.At(x, y), 100, 1e-9);
        continue;
      }
      worstPlain = std::max(worstPlain, std::abs(plain.At(x, y)));
      worst = std::max(worst, std::abs(grid.At(x, y)));
    }
  EXPECT_GT(worstPlain, 1.0);
  EXPECT_LT(worst, 1e-12 * 100);
}

TEST(Levelling, MaskByHeightAndZeroAtTheMinimum) {
  Grid grid = Make(20, 20, [](double x, double) { return 0.5 * x; });
  grid.At(5, 5) = 50;  // a spike
  LevelInPlace(grid.z.data(), 20, 20, ParseLevelling("mask:height=20,plane,zero:min"));
  EXPECT_NEAR(grid.At(5, 5), 50 - 2.5 + 0, 1e-9);
  double low = INFINITY;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      if (!(x == 5 && y == 5)) {
        EXPECT_NEAR(grid.At(x, y), 0, 1e-12);
        low = std::min(low, grid.At(x, y));
      }
  EXPECT_EQ(low, 0);
}

TEST(Levelling, ImageOfHolesOnlyStaysAsItIs) {
  Grid grid = Make(5, 4, [](double, double) { return std::nan(""); });
  grid.At(1, 1) = INFINITY;
  LevelInPlace(grid.z.data(), 5, 4,
               ParseLevelling("plane,poly:3,rows,rows:median-diff,rows:line,mask,zero"));
  for (std::size_t i = 0; i < grid.z.size(); ++i)
    EXPECT_TRUE(i == 6 ? grid.z[i] == INFINITY : std::isnan(grid.z[i]));
}

TEST(Levelling, LevelledRecordKeepsTheOriginal) {
  TSTPWord word;
  word.Resize(3, 2);
  word.XWert = "1 nm";
  word.ZWert = "8 nm";
  const std::int16_t samples[] = {1, 2, 3, 11, 12, 13};
  std::copy(std::begin(samples), std::end(samples), word.Data.begin());
  const TSTPDouble levelled = Levelled(word, ParseLevelling("rows"));
  EXPECT_EQ(std::vector<double>(levelled.Data.begin(), levelled.Data.end()),
            (std::vector<double>{-1, 0, 1, -1, 0, 1}));
  EXPECT_EQ(levelled.Min, -1);
  EXPECT_EQ(levelled.Max, 1);
  EXPECT_EQ(levelled.ZWert, "8 nm");
  EXPECT_EQ(word.Data[3], 11);
}

TEST(Levelling, SpentRecordIsLevelledWhereItIs) {
  // A record of doubles given up: the same record as Levelled of one kept,
  // in the memory of the samples as read; one of integers levelled as kept.
  Grid grid = Make(41, 29, [](double x, double y) { return 0.3 * x - y + std::sin(x * y); });
  Punch(grid);
  TSTPDouble record;
  record.Resize(41, 29);
  std::copy(grid.z.begin(), grid.z.end(), record.Data.begin());
  record.XWert = "1 nm";
  record.ZWert = "3 nm";
  const Levelling levelling = ParseLevelling(kRecommendedLevelling);
  const TSTPDouble kept = Levelled(record, levelling);
  const double* memory = record.Data.data();
  const TSTPDouble spent = Levelled(std::move(record), levelling);
  EXPECT_EQ(spent.Data.data(), memory);
  EXPECT_EQ(std::memcmp(spent.Data.data(), kept.Data.data(), kept.Data.size() * sizeof(double)), 0);
  EXPECT_EQ(std::tie(spent.SizeX, spent.SizeY, spent.Min, spent.Max, spent.XWert, spent.ZWert),
            std::tie(kept.SizeX, kept.SizeY, kept.Min, kept.Max, kept.XWert, kept.ZWert));
  TSTPWord word;
  word.Resize(3, 2);
  const std::int16_t samples[] = {1, 2, 3, 11, 12, 13};
  std::copy(std::begin(samples), std::end(samples), word.Data.begin());
  const TSTPDouble wordKept = Levelled(word, ParseLevelling("rows"));
  EXPECT_EQ(Levelled(std::move(word), ParseLevelling("rows")).Data, wordKept.Data);
}

TEST(Levelling, CopyLevelsAsInPlace) {
  // LevelCopy reads the source in its first step: the same bits as a copy
  // levelled in place, the source untouched, holes and all.
  Grid grid = Make(41, 29, [](double x, double y) { return 0.3 * x - y + std::sin(x * y); });
  Punch(grid);
  for (const char* steps : {"plane,rows", "poly:2,rows:line,mask,rows,plane,zero",
                            "rows,poly:2,mask,rows,poly:2,zero", "zero:min", "none"}) {
    SCOPED_TRACE(steps);
    const Levelling levelling = ParseLevelling(steps);
    const std::vector<double> source = grid.z;
    std::vector<double> inPlace = grid.z, copied(grid.z.size(), -1.0);
    LevelInPlace(inPlace.data(), 41, 29, levelling);
    LevelCopy(source.data(), copied.data(), 41, 29, levelling);
    for (std::size_t i = 0; i < source.size(); ++i) {
      ASSERT_TRUE(std::memcmp(&copied[i], &inPlace[i], sizeof(double)) == 0) << i;
      ASSERT_TRUE(std::memcmp(&source[i], &grid.z[i], sizeof(double)) == 0) << i;
    }
  }
}

// A tilted, bowed image with row offsets, blocks standing out and holes,
// of columns x rows samples.
Grid Featured(std::int32_t columns, std::int32_t rows) {
  Grid grid = Make(columns, rows, [](double x, double y) {
    return 0.03 * x - 0.02 * y + 1e-5 * (x - 40) * (x - 40) + Offset(y) +
           0.1 * std::sin(3.1 * x + 7.3 * y * y);
  });
  for (std::int32_t y = 0; y < rows; ++y)
    for (std::int32_t x = 0; x < columns; ++x)
      if ((x / 23 + y / 11) % 5 == 0 && x % 23 > 8 && y % 11 > 4) grid.At(x, y) += 400;
  Punch(grid);
  return grid;
}

TEST(Levelling, StepsTakenTogetherAsOneByOne) {
  // The passes that take one step and begin the next (a fit and the rows
  // after it, a row alignment and the sums of the fit after it, a fit and
  // the zero after it) give the same bits as the steps taken one at a time;
  // on a small image and on one of long rows (the bracketed medians) taken
  // on two threads or more.
  for (const auto& [columns, rows] : {std::pair{61, 37}, std::pair{2100, 40}})
    for (const char* steps : {"rows,poly:2", "poly:2,rows", "plane,poly:3x1",
                              "rows:line,plane,zero", "poly:2,zero", "rows,plane,rows,poly:2,zero",
                              "rows:mean,poly:1,rows:median-diff,plane", "zero:min,rows,plane"}) {
      SCOPED_TRACE(std::string(steps) + " on " + std::to_string(columns));
      Grid together = Featured(columns, rows);
      Grid apart = together;
      const Levelling levelling = ParseLevelling(steps);
      LevelInPlace(together.z.data(), columns, rows, levelling);
      for (const LevelStep& step : levelling) LevelInPlace(apart.z.data(), columns, rows, {step});
      for (std::size_t i = 0; i < together.z.size(); ++i)
        ASSERT_TRUE(std::memcmp(&together.z[i], &apart.z[i], sizeof(double)) == 0) << i;
    }
}

// The samples a mask step with k spreads (or the height h) leaves out of
// the image z, from its definition: those farther from the median of the
// finite samples than the threshold (then once more of those within it),
// with their eight neighbours.
std::vector<bool> MaskOf(const Grid& grid, double k, bool isHeight) {
  std::vector<double> values;
  for (const double v : grid.z)
    if (std::isfinite(v)) values.push_back(v);
  double median = 0, threshold = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass > 0)
      std::erase_if(values, [&](double v) { return !(std::abs(v - median) <= threshold); });
    std::vector<double> deviations = values;
    median = MedianOf(deviations);
    for (double& v : deviations) v = std::abs(v - median);
    threshold = isHeight ? k : k * 1.4826 * MedianOf(deviations);
  }
  std::vector<bool> masked(grid.z.size(), false);
  for (std::int32_t y = 0; y < grid.rows; ++y)
    for (std::int32_t x = 0; x < grid.columns; ++x) {
      const double v = grid.z[std::size_t(y) * grid.columns + x];
      if (!std::isfinite(v) || std::abs(v - median) <= threshold) continue;
      for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx)
          if (y + dy >= 0 && y + dy < grid.rows && x + dx >= 0 && x + dx < grid.columns)
            masked[std::size_t(y + dy) * grid.columns + x + dx] = true;
    }
  return masked;
}

TEST(Levelling, MaskLeavesOutWhatStandsOutAndItsNeighbours) {
  // After a mask, rows are aligned by the median of the samples it leaves
  // in (every finite one in a row it leaves none of): the same numbers as
  // from the mask's definition, whether the mask is taken in the pass of the
  // fit before it or in a pass of its own, on rows of 64 samples and more
  // (words of the mask's bits) and long enough for the bracketed medians.
  for (const auto& [columns, rows] : {std::pair{64, 50}, std::pair{301, 200}, std::pair{2500, 26}})
    for (const char* before : {"poly:2", "plane", "rows", "rows,poly:1x2"})
      for (const char* mask : {"mask", "mask:2", "mask:height=20"}) {
        SCOPED_TRACE(std::string(before) + "," + mask + " on " + std::to_string(columns));
        const Grid image = Featured(columns, rows);
        Grid expected = image;
        LevelInPlace(expected.z.data(), columns, rows, ParseLevelling(before));
        const LevelStep step = ParseLevelling(mask)[0];
        const std::vector<bool> masked = MaskOf(expected, step.threshold, step.thresholdIsHeight);
        std::size_t left = 0;
        for (std::int32_t y = 0; y < rows; ++y) {
          double* row = expected.z.data() + std::size_t(y) * columns;
          std::vector<double> kept, finite;
          for (std::int32_t x = 0; x < columns; ++x) {
            if (!std::isfinite(row[x])) continue;
            finite.push_back(row[x]);
            if (!masked[std::size_t(y) * columns + x]) kept.push_back(row[x]);
          }
          left += finite.size() - kept.size();
          const double shift = MedianOf(kept.empty() ? finite : kept);
          for (std::int32_t x = 0; x < columns; ++x) row[x] -= shift;
        }
        EXPECT_GT(left, image.z.size() / 50);  // the mask leaves out the blocks
        Grid levelled = image;
        LevelInPlace(levelled.z.data(), columns, rows,
                     ParseLevelling(std::string(before) + "," + mask + ",rows"));
        const double span = FiniteSpan(image.z);
        for (std::size_t i = 0; i < image.z.size(); ++i) {
          if (!std::isfinite(image.z[i])) continue;
          ASSERT_NEAR(levelled.z[i], expected.z[i], 1e-12 * span) << i;
        }
      }
}

TEST(Statistics, MedianSpreadAndQuantiles) {
  std::vector<double> v{5, 1, 4, 2, 3};
  EXPECT_EQ(MedianOf(v), 3);
  v = {4, 1, 3, 2};
  EXPECT_EQ(MedianOf(v), 2.5);
  v = {1, 2, 3, 4, 100};  // deviations from 3: 2 1 0 1 97
  const Spread spread = RobustSpread(v);
  EXPECT_EQ(spread.median, 3);
  EXPECT_DOUBLE_EQ(spread.sigma, 1.4826);
  v = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(Quantile(v, 0), 1);
  EXPECT_EQ(Quantile(v, 1), 11);
  EXPECT_EQ(Quantile(v, 0.5), 6);
  EXPECT_DOUBLE_EQ(Quantile(v, 0.05), 1.5);
}

TEST(Statistics, MedianOfManyIsTheMedianOfAnyRow) {
  // Rows long enough for the bracketed selection, of shapes where a sample
  // brackets the median well and where it cannot: noise, a ramp, a row of
  // a few levels, one of a single level, one with a cluster far out.
  std::mt19937 random(7);
  std::normal_distribution<double> normal;
  const std::vector<std::function<double(std::size_t)>> shapes = {
      [&](std::size_t) { return normal(random); },
      [](std::size_t i) { return static_cast<double>(i); },
      [](std::size_t i) { return static_cast<double>(i % 3); },
      [](std::size_t) { return 4.0; },
      [&](std::size_t i) { return i % 5 == 0 ? 1e6 : normal(random); },
      [](std::size_t i) { return i < 2000 ? 0.0 : 1.0; },
      [](std::size_t i) { return 1.0 + (i % 7) * 1e-300; },  // a bracket too narrow to divide
      [&](std::size_t i) { return i % 2 ? 1e300 : -normal(random) * 1e300; },
      // Many ties spread over the bracket, some on the bounds of its buckets.
      [&](std::size_t) { return std::floor(normal(random) * 40) / 16; },
  };
  std::vector<double> scratch;
  for (std::size_t shape = 0; shape < shapes.size(); ++shape)
    for (const std::size_t n : {2048u, 2049u, 4096u, 5001u}) {
      std::vector<double> values(n);
      for (std::size_t i = 0; i < n; ++i) values[i] = shapes[shape](i);
      std::vector<double> copy = values;
      const double median = MedianOf(copy);
      EXPECT_EQ(MedianOfFinite(values.data(), n, scratch), median)
          << "shape " << shape << ", " << n;
      EXPECT_EQ(MedianOfMany(values, scratch), median) << "shape " << shape << ", " << n;
      // Holes take no part: the median of the finite values.
      values.insert(values.begin() + 5, {NAN, INFINITY, -INFINITY});
      values.push_back(NAN);
      EXPECT_EQ(MedianOfFinite(values.data(), values.size(), scratch), median)
          << shape << ", " << n;
      // Of those kept: a third left out, all but every 50th (too few in the
      // sample for a bracket), none kept.
      for (const std::size_t every : {3u, 50u}) {
        std::vector<double> kept;
        for (std::size_t i = 0; i < values.size(); ++i)
          if ((i % every == 1) == (every == 50) && std::isfinite(values[i]))
            kept.push_back(values[i]);
        const double keptMedian = MedianOf(kept);
        EXPECT_EQ(MedianOfFiniteWhere(
                      values.data(), values.size(), scratch,
                      [every](std::size_t i) { return (i % every == 1) == (every == 50); }),
                  keptMedian)
            << shape << ", " << n << ", every " << every;
      }
      EXPECT_EQ(MedianOfFiniteWhere(values.data(), values.size(), scratch,
                                    [](std::size_t) { return false; }),
                std::nullopt);
    }
}

}  // namespace
}  // namespace rastelo
