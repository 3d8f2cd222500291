// Lifetime images from PT3 files: the per-pixel sums fed by the decoder
// against closed forms of the decays that rastelo-gen draws, the whole-file
// decay and the cube against the count image, options, and bad input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "gwytree.h"
#include "heightmap/endian.h"
#include "heightmap/errors.h"
#include "processing/arrivaltime.h"
#include "processing/lifetimes.h"
#include "readers/loadpt3.h"
#include "readers/photonfile.h"
#include "readers/pt3header.h"
#include "readers/pt3layout.h"
#include "testutil.h"
#include "tools/generators.h"

namespace rastelo {
namespace {

using testing::TempDir;

constexpr double kPeriod = gen::kPt3SyncPeriod;
const double kResolution = static_cast<double>(gen::kPt3Resolution);
constexpr double kPhasorUnit = static_cast<double>(std::uint64_t{1} << PhotonSums::kPhasorBits);

// The probability that a photon of `model` arrives in [a, b) within the
// sync period, its time wrapped at the period: the sum over the periods k
// of the shifted exponentials' probabilities of [a + kT, b + kT).
double Probability(const gen::DecayModel& model, double a, double b) {
  auto cdf = [&](double tau, double t) {
    return t <= model.shift ? 0.0 : 1.0 - std::exp(-(t - model.shift) / tau);
  };
  auto wrapped = [&](double tau) {
    double p = 0;
    for (int k = 0; k < 200; ++k) p += cdf(tau, b + k * kPeriod) - cdf(tau, a + k * kPeriod);
    return p;
  };
  double p = (1 - model.fraction2) * wrapped(model.tau1);
  if (model.tau2 > 0) p += model.fraction2 * wrapped(model.tau2);
  return (1 - model.background) * p + model.background * (b - a) / kPeriod;
}

// What a region of `model` must show within [gateLow, gateLow + width)
// steps: the mean time and its standard deviation for one photon, and the
// phasor at harmonic 1.
struct Expected {
  double mean = 0, sigma = 0, g = 0, s = 0;
};
Expected Truth(const gen::DecayModel& model, std::uint32_t low, std::uint32_t width) {
  const double omega = 2 * std::numbers::pi / kPeriod;
  double total = 0, first = 0, second = 0, g = 0, s = 0;
  for (std::uint32_t d = low; d < low + width; ++d) {
    const double p = Probability(model, d * kResolution, std::min(kPeriod, (d + 1) * kResolution));
    const double t = StepTime(d, kResolution);
    total += p;
    first += p * t;
    second += p * t * t;
    g += p * std::cos(omega * t);
    s += p * std::sin(omega * t);
  }
  Expected e;
  e.mean = first / total;
  e.sigma = std::sqrt(second / total - e.mean * e.mean);
  e.g = g / total;
  e.s = s / total;
  return e;
}

// The pooled sums of the columns [from, to) of every row.
struct Pool {
  std::uint64_t n = 0, steps = 0;
  std::int64_t c = 0, s = 0;
  double Mean() const { return (static_cast<double>(steps) / n + 0.5) * kResolution; }
  double G() const { return c / kPhasorUnit / n; }
  double S() const { return s / kPhasorUnit / n; }
};
Pool Columns(const PhotonSums& sums, int from, int to) {
  Pool pool;
  for (int y = 0; y < sums.Rows(); ++y)
    for (int x = from; x < to; ++x) {
      const std::size_t p = static_cast<std::size_t>(y) * sums.Columns() + x;
      pool.n += sums.Count(p);
      pool.steps += sums.StepSum(p);
      pool.c += sums.CosSum(p, 0);
      pool.s += sums.SinSum(p, 0);
    }
  return pool;
}

class FlimTest : public ::testing::Test {
 protected:
  // A 64 x 32 file of about two million records, a decay per half.
  std::string Generate(const std::vector<gen::DecayModel>& decays, std::uint64_t records = 2000000,
                       const std::string& name = "flim") {
    gen::SampleShape shape;
    shape.columns = 64;
    shape.rows = 32;
    shape.records = records;
    shape.decays = decays;
    return gen::GeneratePt3(dir_ / name, shape);
  }
  TempDir dir_;
};

// The halves' columns, two columns clear of the border between them (a
// mirrored line may move a photon by a column).
constexpr int kLeftFrom = 0, kLeftTo = 30, kRightFrom = 34, kRightTo = 64;

TEST_F(FlimTest, MeanArrivalTimeOfEachHalfIsTheClosedFormWithinItsStatisticalError) {
  struct Case {
    const char* what;
    gen::DecayModel left, right;
    LifetimeOptions options;
  };
  gen::DecayModel shortDecay{.tau1 = 1.0, .shift = 1.5};
  gen::DecayModel longDecay{.tau1 = 4.0, .shift = 1.5};
  // 12 ns in a 25 ns period: a fifth of the photons wrap into the next one.
  gen::DecayModel wrapping{.tau1 = 12.0, .shift = 6.0};
  gen::DecayModel mixed{.tau1 = 0.8, .tau2 = 5.0, .fraction2 = 0.3, .shift = 2, .background = 0.1};
  LifetimeOptions gated;
  gated.gateFrom = 3.0;
  gated.gateTo = 11.0;
  const Case cases[] = {
      {"two lifetimes", shortDecay, longDecay, {}},
      {"wrapped at the sync period", wrapping, shortDecay, {}},
      {"two components and background", mixed, wrapping, {}},
      {"gated", longDecay, wrapping, gated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PhotonFile file = ReadPhotonFile(Generate({c.left, c.right}), c.options);
    const PhotonSums& sums = *file.sums;
    for (const auto& [model, from, to] :
         {std::tuple{c.left, kLeftFrom, kLeftTo}, std::tuple{c.right, kRightFrom, kRightTo}}) {
      const Pool pool = Columns(sums, from, to);
      const Expected truth = Truth(model, sums.GateLow(), sums.GateWidth());
      ASSERT_GT(pool.n, 100000u);
      EXPECT_NEAR(pool.Mean(), truth.mean, 4 * truth.sigma / std::sqrt(pool.n));
    }
  }
}

TEST_F(FlimTest, PhasorOfASingleExponentialIsItsClosedFormAndMixturesLieOnTheChord) {
  const double omega = 2 * std::numbers::pi / kPeriod;
  const gen::DecayModel one{.tau1 = 1.0, .shift = 0};
  const gen::DecayModel four{.tau1 = 4.0, .shift = 0};
  const gen::DecayModel mixture{.tau1 = 1.0, .tau2 = 4.0, .fraction2 = 0.4, .shift = 0};
  const PhotonFile singleFile = ReadPhotonFile(Generate({one, four}), {});
  const PhotonFile mixedFile = ReadPhotonFile(Generate({mixture, one}, 2000000, "mix"), {});
  const PhotonSums& single = *singleFile.sums;
  const PhotonSums& mixed = *mixedFile.sums;
  // The phasor of a wrapped exponential is 1 / (1 + i omega tau); the
  // statistical error of g and s is below 1 / sqrt(N).
  for (const auto& [tau, from, to] :
       {std::tuple{1.0, kLeftFrom, kLeftTo}, std::tuple{4.0, kRightFrom, kRightTo}}) {
    const Pool pool = Columns(single, from, to);
    const double wt = omega * tau;
    EXPECT_NEAR(pool.G(), 1 / (1 + wt * wt), 3 / std::sqrt(pool.n)) << tau;
    EXPECT_NEAR(pool.S(), wt / (1 + wt * wt), 3 / std::sqrt(pool.n)) << tau;
  }
  // Photon fractions: the mixture is 0.6 of the way from 4 ns to 1 ns.
  const Pool pool = Columns(mixed, kLeftFrom, kLeftTo);
  const double g1 = 1 / (1 + omega * omega), s1 = omega / (1 + omega * omega);
  const double w4 = 4 * omega, g4 = 1 / (1 + w4 * w4), s4 = w4 / (1 + w4 * w4);
  const double tolerance = 3 / std::sqrt(pool.n);
  EXPECT_NEAR(pool.G(), 0.6 * g1 + 0.4 * g4, tolerance);
  EXPECT_NEAR(pool.S(), 0.6 * s1 + 0.4 * s4, tolerance);
  // And off the chord by no more than the error.
  const double distance =
      ((g4 - g1) * (pool.S() - s1) - (s4 - s1) * (pool.G() - g1)) / std::hypot(g4 - g1, s4 - s1);
  EXPECT_LT(std::fabs(distance), tolerance);
}

TEST_F(FlimTest, CalibratedLifetimesOfASingleExponentialAreItsLifetime) {
  // Measured through a delay of 2.5 ns and an instrument response 0.1 ns
  // wide; the reference is a 1 ns dye, or the instrument response itself.
  const gen::DecayModel sample{.tau1 = 3.0, .shift = 2.5, .irfSigma = 0.1};
  Generate({sample});
  struct Reference {
    double tau;
    gen::DecayModel model;
  };
  for (const Reference& reference :
       {Reference{1.0, {.tau1 = 1.0, .shift = 2.5, .irfSigma = 0.1}},
        Reference{0.0, {.tau1 = 1e-6, .shift = 2.5, .irfSigma = 0.1}}}) {
    SCOPED_TRACE(reference.tau);
    const PhotonFile ref = ReadPhotonFile(Generate({reference.model}, 1000000, "ref"), {});
    const auto [g, s] = WholePhasor(*ref.sums, 0);
    const double omega = 2 * std::numbers::pi / kPeriod;
    LifetimeImageOptions options;
    options.calibrations = {CalibrationFromReference(g, s, reference.tau, omega)};
    // Pooled over the image: one pixel per image.
    LifetimeOptions pooled;
    pooled.binning = 64;
    const PhotonFile whole = ReadPhotonFile(dir_ / "flim.pt3", pooled);
    const LifetimeImages images = MakeLifetimeImages(*whole.sums, options);
    ASSERT_EQ(images.phasors.size(), 1u);
    ASSERT_EQ(images.phasors[0].tauPhase.values.size(), 1u);
    EXPECT_NEAR(images.phasors[0].tauPhase.values[0], 3.0, 0.03);
    EXPECT_NEAR(images.phasors[0].tauModulation.values[0], 3.0, 0.03);
  }
}

// The count image of the file alone, as the reader makes it without sums.
TSTPLong CountImage(const std::string& name) {
  TSTPLong image;
  EXPECT_TRUE(LoadPT3(name, image));
  return image;
}

TEST_F(FlimTest, DecayAndCubeHoldExactlyThePhotonsOfTheCountImage) {
  // Large enough for the decoder's two threads.
  for (const std::uint64_t records : {std::uint64_t{300000}, std::uint64_t{5000000}}) {
    SCOPED_TRACE(records);
    const std::string name = Generate({{.tau1 = 2}, {.tau1 = 5}}, records);
    LifetimeOptions options;
    options.cubeBins = 125;
    const PhotonFile file = ReadPhotonFile(name, options);
    const PhotonSums& sums = *file.sums;
    const TSTPLong counts = CountImage(name);
    ASSERT_EQ(file.counts.Data, counts.Data);
    const std::size_t pixels = counts.Data.size();
    ASSERT_EQ(sums.Cube().size(), pixels * 125);
    std::vector<std::uint64_t> decay(sums.Layout().steps, 0);
    for (std::size_t p = 0; p < pixels; ++p) {
      const auto* bins = sums.Cube().data() + p * 125;
      EXPECT_EQ(std::accumulate(bins, bins + 125, std::uint64_t{0}),
                static_cast<std::uint64_t>(counts.Data[p]))
          << p;
      EXPECT_EQ(sums.Count(p), static_cast<std::uint64_t>(counts.Data[p])) << p;
    }
    const std::uint64_t total =
        std::accumulate(sums.Decay().begin(), sums.Decay().end(), std::uint64_t{0});
    EXPECT_EQ(total, std::accumulate(counts.Data.begin(), counts.Data.end(), std::uint64_t{0}));
  }
}

// The decoder sums runs of photons of one column several at a time when
// the sums have one harmonic; with two it adds photon by photon. Both ways
// must give the same whole numbers, under every option that changes which
// photons count and where they go.
TEST_F(FlimTest, SumsOfRunsOfPhotonsEqualThePhotonByPhotonSums) {
  const std::string name = Generate({{.tau1 = 1, .shift = 0.5}, {.tau1 = 3.5}}, 3000000);
  struct Case {
    const char* what;
    double gateFrom = 0, gateTo = 0;
    int binning = 1, cubeBins = 0;
  };
  for (const Case& c : {Case{"defaults"}, Case{"a gate that cuts runs", 1.2, 9.0},
                        Case{"binning", 0, 0, 3}, Case{"a cube", 0, 0, 1, 100},
                        Case{"a cube of more than 2 MiB, on fresh pages", 0, 0, 1, 400},
                        Case{"all together", 0.5, 20, 2, 40}}) {
    SCOPED_TRACE(c.what);
    LifetimeOptions runs;
    runs.gateFrom = c.gateFrom;
    runs.gateTo = c.gateTo;
    runs.binning = c.binning;
    runs.cubeBins = c.cubeBins;
    LifetimeOptions byPhoton = runs;
    byPhoton.harmonics = {1, 2};
    const PhotonFile fast = ReadPhotonFile(name, runs);
    const PhotonFile slow = ReadPhotonFile(name, byPhoton);
    const std::size_t pixels = static_cast<std::size_t>(fast.sums->Columns()) * fast.sums->Rows();
    ASSERT_GT(fast.sums->Count(pixels / 2), 100u);
    for (std::size_t p = 0; p < pixels; ++p) {
      ASSERT_EQ(fast.sums->Count(p), slow.sums->Count(p)) << p;
      ASSERT_EQ(fast.sums->StepSum(p), slow.sums->StepSum(p)) << p;
      ASSERT_EQ(fast.sums->CosSum(p, 0), slow.sums->CosSum(p, 0)) << p;
      ASSERT_EQ(fast.sums->SinSum(p, 0), slow.sums->SinSum(p, 0)) << p;
    }
    EXPECT_EQ(fast.sums->Decay(), slow.sums->Decay());
    EXPECT_TRUE(fast.sums->Cube() == slow.sums->Cube());
    // The cube's memory started as zeros: each pixel's bins sum to its count.
    for (std::size_t p = 0; p < pixels && c.cubeBins > 0; ++p) {
      const auto* bins = fast.sums->Cube().data() + p * fast.sums->CubeBins();
      ASSERT_EQ(std::accumulate(bins, bins + fast.sums->CubeBins(), std::uint64_t{0}),
                fast.sums->Count(p))
          << p;
    }
  }
}

// A small PT3 file built record by record: 2 x 1 pixels, no acceleration,
// the whole line active, lines of 100 syncs.
std::string SmallFile(const TempDir& dir, const std::vector<std::uint32_t>& events) {
  pt3::Pt3Header header{.resolution = 0.008f,
                        .cntRate0 = 40000000,
                        .records = static_cast<std::uint32_t>(events.size()),
                        .dimensions = 2,
                        .pixX = 2,
                        .pixY = 1,
                        .pixResol = 0.05f,
                        .tStartTo = 0.0f,
                        .tStopTo = 1.0f};
  const pt3::HeaderChain chain = pt3::WriteHeaders(header);
  std::string bytes(reinterpret_cast<const char*>(chain.data()), chain.size());
  bytes.resize(chain.size() + 4 * events.size());
  for (std::size_t i = 0; i < events.size(); ++i)
    StoreLE(bytes.data() + chain.size() + 4 * i, events[i]);
  const std::string name = dir / "small.pt3";
  testing::WriteFile(name, bytes);
  return name;
}

std::uint32_t Record(std::uint32_t channel, std::uint32_t dtime, std::uint32_t sync) {
  return channel << 28 | dtime << 16 | sync;
}

TEST_F(FlimTest, TheDecayIsAPlainHistogramOfTheCountedPhotonsWithTheirChannelsAndGate) {
  // Column 0 is syncs 0 to 49, column 1 syncs 50 to 99; the marker at 100
  // ends the line. The photon after it is in no line.
  const std::string name =
      SmallFile(dir_, {Record(1, 10, 5), Record(2, 10, 20), Record(3, 700, 60), Record(1, 3000, 70),
                       Record(7, 20, 80),  // an illegal channel: counted like any photon
                       Record(15, 4, 100), Record(1, 10, 120)});
  struct Case {
    const char* what;
    std::uint64_t channels;
    double from, to;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> decay;  // step, photons
    std::uint64_t left, right;
  };
  const Case cases[] = {
      {"all", ~0ull, 0, 0, {{10, 2}, {20, 1}, {700, 1}, {3000, 1}}, 2, 3},
      {"channel 1", 1u << 1, 0, 0, {{10, 1}, {3000, 1}}, 1, 1},
      {"channels 2 and 3", 1u << 2 | 1u << 3, 0, 0, {{10, 1}, {700, 1}}, 1, 1},
      // Steps 10 to 699: times 0.084 to 5.596 ns.
      {"gate", ~0ull, 0.08, 5.6, {{10, 2}, {20, 1}}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LifetimeOptions options;
    options.channels = c.channels;
    options.gateFrom = c.from;
    options.gateTo = c.to;
    options.cubeBins = 1;
    const PhotonFile file = ReadPhotonFile(name, options);
    std::vector<std::uint64_t> expected(4096, 0);
    for (const auto& [step, photons] : c.decay) expected[step] = photons;
    EXPECT_EQ(file.sums->Decay(), expected);
    EXPECT_EQ(file.sums->Count(0), c.left);
    EXPECT_EQ(file.sums->Count(1), c.right);
    EXPECT_EQ(file.sums->StepSum(0), c.left == 2 ? 20u : 10u * c.left);
    EXPECT_EQ(std::vector<std::uint32_t>(file.sums->Cube().begin(), file.sums->Cube().end()),
              (std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.left),
                                          static_cast<std::uint32_t>(c.right)}));
  }
  // The count image counts every photon of the line, whatever the options.
  const TSTPLong counts = CountImage(name);
  EXPECT_EQ(std::vector<std::int32_t>(counts.Data.begin(), counts.Data.end()),
            (std::vector<std::int32_t>{2, 3}));
}

TEST_F(FlimTest, ImagesHaveHolesBelowTheThresholdAndUnits) {
  const std::string name = SmallFile(
      dir_, {Record(1, 100, 5), Record(1, 300, 20), Record(1, 200, 60), Record(15, 4, 100)});
  const PhotonFile file = ReadPhotonFile(name, {});
  LifetimeImageOptions options;
  options.threshold = 2;
  const LifetimeImages images = MakeLifetimeImages(*file.sums, options);
  EXPECT_DOUBLE_EQ(images.meanArrival.values[0], 200.5 * kResolution);
  EXPECT_TRUE(std::isnan(images.meanArrival.values[1]));
  EXPECT_TRUE(std::isnan(images.phasors[0].g.values[1]));
  EXPECT_EQ(images.counts, (std::vector<std::uint64_t>{2, 1}));
  const TSTPDouble record = PlaneRecord(images.meanArrival, file.counts, "ns");
  EXPECT_EQ(record.ZWert, "0 ns");
  EXPECT_EQ(record.XWert, file.counts.XWert);
  EXPECT_DOUBLE_EQ(record.Min, 200.5 * kResolution);
  const double omega = 2 * std::numbers::pi / kPeriod;
  const double g =
      (std::cos(omega * 100.5 * kResolution) + std::cos(omega * 300.5 * kResolution)) / 2;
  EXPECT_NEAR(images.phasors[0].g.values[0], g, 1e-8);
}

TEST_F(FlimTest, BinningSumsPixelsAndACubeBeyondTheBudgetIsRefusedBeforeDecoding) {
  const std::string name = Generate({{.tau1 = 2}}, 300000);
  LifetimeOptions binned;
  binned.binning = 3;  // 64 x 32 pixels become 22 x 11
  const PhotonFile file = ReadPhotonFile(name, binned);
  ASSERT_EQ(file.sums->Columns(), 22);
  ASSERT_EQ(file.sums->Rows(), 11);
  std::uint64_t corner = 0;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) corner += static_cast<std::uint64_t>(file.counts.Data[y * 64 + x]);
  EXPECT_EQ(file.sums->Count(0), corner);

  LifetimeOptions huge;
  huge.cubeBins = 3000;
  huge.cubeBudget = 1 << 20;
  try {
    ReadPhotonFile(name, huge);
    ADD_FAILURE() << "no error";
  } catch (const MemoryError& error) {
    EXPECT_NE(std::string(error.what()).find("decay cube of 64 x 32 pixels x 3000 time bins"),
              std::string::npos)
        << error.what();
  }
}

TEST_F(FlimTest, ADamagedFileGivesTheReadersErrorAndNoSums) {
  const std::string name = Generate({{.tau1 = 2}}, 300000);
  std::string bytes = testing::ReadFile(name);
  bytes.resize(bytes.size() - 400);
  testing::WriteFile(name, bytes);
  std::string plain, withSums;
  try {
    CountImage(name);
  } catch (const Error& error) {
    plain = error.what();
  }
  try {
    ReadPhotonFile(name, {});
  } catch (const Error& error) {
    withSums = error.what();
  }
  EXPECT_NE(plain.find("event records"), std::string::npos) << plain;
  EXPECT_EQ(withSums, plain);
  // A file of another kind has no arrival times.
  EXPECT_THROW(ReadPhotonFile(dir_ / "a.plt", {}), Error);
}

}  // namespace
}  // namespace rastelo

namespace rastelo {
namespace {

testing::CommandRun Convert(const std::string& arguments) {
  return testing::Shell(std::string(RASTELO_CONVERT) + " " + arguments + " 2>&1");
}

class FlimCliTest : public FlimTest {
 protected:
  // Three photon files of other decays and an AFM file, in `folder`.
  std::string Inputs() {
    std::string inputs;
    for (int k = 0; k < 3; ++k) {
      gen::SampleShape shape;
      shape.columns = 32;
      shape.rows = 16;
      shape.records = 200000;
      shape.seed = 3 + k;
      shape.decays = {{.tau1 = 1.0 + k}, {.tau1 = 4.0}};
      inputs += " " + gen::GeneratePt3(dir_ / ("p" + std::to_string(k)), shape);
    }
    inputs += " " + gen::GenerateAfm(dir_ / "a", {});
    return inputs;
  }
};

constexpr const char* kLifetimeOutputs[] = {".stp",   ".tau.stp",    ".decay.txt", ".g.stp",
                                            ".s.stp", ".tauphi.stp", ".taumod.stp"};

TEST_F(FlimCliTest, JobsSharesAndSerialRunsWriteTheSameLifetimeFiles) {
  const std::string inputs = Inputs();
  const std::string options = " --lifetime --phasor --calibration 5,1.02 --threshold 3";
  std::filesystem::create_directories(dir_ / "serial");
  std::filesystem::create_directories(dir_ / "jobs");
  std::filesystem::create_directories(dir_ / "shards");
  ASSERT_EQ(Convert("-o " + dir_ / "serial" + options + inputs).status, 0);
  ASSERT_EQ(Convert("-j 3 -o " + dir_ / "jobs" + options + inputs).status, 0);
  for (const char* shard : {"1/2", "2/2"})
    ASSERT_EQ(Convert("--shard " + std::string(shard) + " -o " + dir_ / "shards" + options + inputs)
                  .status,
              0);
  for (int k = 0; k < 3; ++k)
    for (const char* suffix : kLifetimeOutputs) {
      const std::string name = "p" + std::to_string(k) + ".pt3" + suffix;
      SCOPED_TRACE(name);
      const std::string serial = testing::ReadFile(dir_ / ("serial/" + name));
      ASSERT_FALSE(serial.empty());
      EXPECT_EQ(testing::ReadFile(dir_ / ("jobs/" + name)), serial);
      EXPECT_EQ(testing::ReadFile(dir_ / ("shards/" + name)), serial);
    }
  // The AFM file is converted and has no lifetime outputs.
  EXPECT_TRUE(testing::Exists(dir_ / "serial/a.stp"));
  EXPECT_FALSE(testing::Exists(dir_ / "serial/a.tau.stp"));
  // A second run with --update finds everything up to date.
  const testing::CommandRun again = Convert("--update -o " + dir_ / "serial" + options + inputs);
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.output.find("4 of 4 files up to date"), std::string::npos) << again.output;
}

TEST_F(FlimCliTest, APlanHoldsItsLifetimeOptionsAndItsTasksWriteTheSerialFiles) {
  const std::string inputs = Inputs();
  const std::string options = " --lifetime --phasor --threshold 2";
  std::filesystem::create_directories(dir_ / "serial");
  std::filesystem::create_directories(dir_ / "planned");
  ASSERT_EQ(Convert("-o " + dir_ / "serial" + options + inputs).status, 0);
  const std::string plan = " --plan " + dir_ / "plan";
  ASSERT_EQ(Convert("--shares 2 -o " + dir_ / "planned" + plan + options + inputs).status, 0);
  // A task with other lifetime options than the plan's is refused.
  const testing::CommandRun other =
      Convert("--shard 1/2 -o " + dir_ / "planned" + plan + " --lifetime --threshold 3" + inputs);
  EXPECT_EQ(other.status, 2) << other.output;
  for (const char* shard : {"1/2", "2/2"})
    ASSERT_EQ(Convert("--shard " + std::string(shard) + " -o " + dir_ / "planned" + plan + options +
                      inputs)
                  .status,
              0);
  for (int k = 0; k < 3; ++k)
    for (const char* suffix : {".tau.stp", ".decay.txt", ".g.stp", ".s.stp"}) {
      const std::string name = "p" + std::to_string(k) + ".pt3" + suffix;
      EXPECT_EQ(testing::ReadFile(dir_ / ("planned/" + name)),
                testing::ReadFile(dir_ / ("serial/" + name)))
          << name;
    }
}

TEST_F(FlimCliTest, TheGwyFileOfAPhotonFileHoldsItsLifetimeChannels) {
  const std::string name = Generate({{.tau1 = 2}, {.tau1 = 5}}, 300000);
  const std::string afm = gen::GenerateAfm(dir_ / "a", {});
  ASSERT_EQ(
      Convert("--lifetime --phasor --gwy --calibration 0,1 --threshold 400 " + name + " " + afm)
          .status,
      0);
  const std::string gwy = testing::ReadFile(name + ".gwy");
  // Channels 0 to 5: counts, mean arrival time, g, s, tau_phi, tau_m; the
  // pixels without a lifetime masked.
  for (const char* part :
       {"/0/data", "/1/data", "/5/data", "/1/mask", "mean arrival time", "modulation lifetime"})
    EXPECT_NE(gwy.find(std::string(part) + '\0'), std::string::npos) << part;
  EXPECT_EQ(gwy.find(std::string("/6/data") + '\0'), std::string::npos);
  // The whole-file decay is graph 1: the arrival time of each step in s, its
  // photons, the same as the decay table's.
  const auto top = testing::GwyTreeReader(gwy).File();
  ASSERT_NE(top, nullptr);
  const testing::GwyObject* graph = top->Child(std::string(gwy::kGraphPrefix) + "1");
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->Child(std::string(gwy::kGraphXUnit))->Find("unitstr")->text, "s");
  EXPECT_NE(graph->Find(std::string(gwy::kGraphTitle))->text.find("decay"), std::string::npos);
  const testing::GwyValue* curves = graph->Find(std::string(gwy::kGraphCurves));
  ASSERT_TRUE(curves && curves->objects.size() == 1u);
  const PhotonFile file = ReadPhotonFile(name, {});
  const DecayCurve decay = WholeDecay(*file.sums);
  std::vector<double> seconds, photons;
  for (const double ns : decay.time) seconds.push_back(ns * 1e-9);
  for (const std::uint64_t count : decay.photons) photons.push_back(double(count));
  ASSERT_EQ(seconds.size(), 3125u);
  EXPECT_EQ(curves->objects[0]->Find(std::string(gwy::kCurveX))->numbers, seconds);
  EXPECT_EQ(curves->objects[0]->Find(std::string(gwy::kCurveY))->numbers, photons);
  // The photons of the count image, each once.
  EXPECT_EQ(std::accumulate(photons.begin(), photons.end(), 0.0),
            std::accumulate(file.counts.Data.begin(), file.counts.Data.end(), 0.0));
  EXPECT_EQ(top->Find(std::string(gwy::kGraphPrefix) + "2"), nullptr);
  // Other files keep their one channel, and have no graph.
  const std::string plain = testing::ReadFile(dir_ / "a.gwy");
  EXPECT_NE(plain.find(std::string("/0/data") + '\0'), std::string::npos);
  EXPECT_EQ(plain.find(std::string("/1/data") + '\0'), std::string::npos);
  EXPECT_EQ(plain.find(gwy::kGraphPrefix), std::string::npos);
}

TEST_F(FlimCliTest, TheMeanArrivalTimeFileHoldsTheImageInNsWithHolesAsZero) {
  const std::string name = Generate({{.tau1 = 2}, {.tau1 = 5}}, 300000);
  ASSERT_EQ(Convert("--lifetime --threshold 400 " + name).status, 0);
  const std::string stp = testing::ReadFile(name + ".tau.stp");
  EXPECT_NE(stp.find("Image Data Type: double"), std::string::npos);
  LifetimeImageOptions options;
  options.threshold = 400;
  const PhotonFile file = ReadPhotonFile(name, {});
  const LifetimeImages images = MakeLifetimeImages(*file.sums, options);
  std::size_t holes = 0;
  for (const double t : images.meanArrival.values) holes += std::isnan(t);
  ASSERT_GT(holes, 0u);  // the threshold leaves some pixels without a time
  const auto [min, max] = FiniteExtremes(images.meanArrival);
  char range[64];
  std::snprintf(range, sizeof range, "Z Amplitude: %.6g ns", max - 0.0);
  EXPECT_NE(stp.find(range), std::string::npos) << stp.substr(0, 500);
  (void)min;
  // The decay table: one line per step of the sync period.
  const std::string table = testing::ReadFile(name + ".decay.txt");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1 + 3125);
}

TEST_F(FlimCliTest, ADamagedFileFailsAsWithoutLifetimesAndWritesNone) {
  const std::string name = Generate({{.tau1 = 2}}, 300000);
  std::string bytes = testing::ReadFile(name);
  bytes.resize(bytes.size() - 4000);
  testing::WriteFile(name, bytes);
  const testing::CommandRun plain = Convert(name);
  const testing::CommandRun lifetimes = Convert("--lifetime --phasor " + name);
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(lifetimes.status, 1);
  EXPECT_EQ(lifetimes.output, plain.output);
  for (const char* suffix : kLifetimeOutputs)
    EXPECT_FALSE(testing::Exists(name + suffix)) << suffix;
}

// A report never takes the place of the reference file the run reads.
TEST_F(FlimCliTest, TheReportReplacesNoReferenceFile) {
  const std::string reference = Generate({{.tau1 = 2}}, 30000, "reference");
  const std::string image = Generate({{.tau1 = 3}}, 30000);
  const std::string before = testing::ReadFile(reference);
  const testing::CommandRun run =
      Convert("--phasor --reference " + reference + " " + image + " --report " + reference);
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("\"" + reference + "\" is the --reference file"), std::string::npos)
      << run.output;
  EXPECT_EQ(testing::ReadFile(reference), before);
}

TEST_F(FlimCliTest, BadLifetimeOptionsAreUsageErrors) {
  const std::string name = Generate({{.tau1 = 2}}, 30000);
  for (const char* options :
       {"--lifetime --gate 5:2", "--lifetime --channels 1,x", "--phasor --calibration 5",
        "--phasor --reference /nonexistent.pt3"}) {
    SCOPED_TRACE(options);
    const testing::CommandRun run = Convert(std::string(options) + " " + name);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_FALSE(testing::Exists(name + ".tau.stp"));
  }
}

}  // namespace
}  // namespace rastelo
