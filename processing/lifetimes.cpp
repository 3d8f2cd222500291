/*
 * Turns the per-pixel photon sums of a PhotonSums into images of counts, mean arrival time,
 * phasors and lifetimes, and into a decay table for the whole file. Calibration comes first:
 * WholePhasor of a reference feeds CalibrationFromReference, whose result the caller puts into the
 * options of MakeLifetimeImages. NaN marks a missing value throughout, and FiniteExtremes skips
 * it.
 */
#include "processing/lifetimes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "heightmap/errors.h"
#include "processing/arrivaltime.h"

namespace rastelo {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The cosine and sine sums are integers scaled by this power of two; dividing by it gives them
// back as real numbers.
constexpr double kPhasorUnit = static_cast<double>(std::uint64_t{1} << PhotonSums::kPhasorBits);

double Omega(const PhotonSums& sums, std::size_t k) {
  return 2 * std::numbers::pi * sums.Options().harmonics[k] / sums.Layout().syncPeriod;
}

// The cast comes before the product so that it is formed in std::size_t and not in 32 bits.
Plane Blank(const PhotonSums& sums) {
  Plane plane;
  plane.columns = sums.Columns();
  plane.rows = sums.Rows();
  plane.values.resize(static_cast<std::size_t>(plane.columns) * plane.rows);
  return plane;
}

}  // namespace

// With omega tau = 1 the expected phase is pi/4 and the expected modulation 0.707; a measured
// (0.4, 0.3) has modulation 0.5 and phase 0.644, which gives a rotation of 0.142 rad and a factor
// of 1.414.
PhasorCalibration CalibrationFromReference(double g, double s, double tau, double omega) {
  const double modulation = std::hypot(g, s);
  // The NaN pair that WholePhasor returns for no photons ends here too.
  if (!std::isfinite(modulation) || !(modulation > 0))
    throw Error("the reference has no phasor to calibrate with (no photons, or no modulation)");
  const double wt = omega * tau;
  const double expectedPhase = std::atan(wt);
  const double expectedModulation = 1 / std::sqrt(1 + wt * wt);
  return {expectedPhase - std::atan2(s, g), expectedModulation / modulation};
}

// Adds up the integer sums before dividing, so each photon weighs the same whatever pixel it fell
// in.
std::pair<double, double> WholePhasor(const PhotonSums& sums, std::size_t k) {
  const std::size_t pixels = static_cast<std::size_t>(sums.Columns()) * sums.Rows();
  std::int64_t c = 0, s = 0;
  std::uint64_t n = 0;
  for (std::size_t p = 0; p < pixels; ++p) {
    n += sums.Count(p);
    c += sums.CosSum(p, k);
    s += sums.SinSum(p, k);
  }
  if (n == 0) return {kNaN, kNaN};
  // Dividing by kPhasorUnit first makes the value a double; c / n directly would convert a
  // negative c to unsigned.
  return {c / kPhasorUnit / n, s / kPhasorUnit / n};
}

LifetimeImages MakeLifetimeImages(const PhotonSums& sums, const LifetimeImageOptions& options) {
  const std::size_t pixels = static_cast<std::size_t>(sums.Columns()) * sums.Rows();
  const double resolution = sums.Layout().resolution;
  // At least 1, so that a pixel without photons becomes NaN and is never divided by its count.
  const std::uint64_t threshold = std::max<std::uint64_t>(1, options.threshold);
  LifetimeImages images;

  images.counts.resize(pixels);
  images.meanArrival = Blank(sums);
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint64_t n = sums.Count(p);
    images.counts[p] = n;
    // The mean step, then its time: (mean d + 1/2) x resolution.
    images.meanArrival.values[p] =
        n < threshold
            ? kNaN
            : StepTime(0, resolution) + static_cast<double>(sums.StepSum(p)) / n * resolution;
  }

  for (std::size_t k = 0; k < sums.Options().harmonics.size(); ++k) {
    PhasorImages phasor;
    phasor.harmonic = sums.Options().harmonics[k];
    phasor.omega = Omega(sums, k);
    phasor.g = phasor.s = phasor.tauPhase = phasor.tauModulation = Blank(sums);
    // Harmonics beyond the given calibrations get the default one, which changes nothing (phase 0,
    // factor 1).
    const PhasorCalibration calibration =
        k < options.calibrations.size() ? options.calibrations[k] : PhasorCalibration{};
    // Rotation and scaling in one complex factor, applied to g0 + i s0 below.
    const double rotateCos = std::cos(calibration.phase) * calibration.modulation;
    const double rotateSin = std::sin(calibration.phase) * calibration.modulation;
    for (std::size_t p = 0; p < pixels; ++p) {
      const std::uint64_t n = sums.Count(p);
      if (n < threshold) {
        phasor.g.values[p] = phasor.s.values[p] = kNaN;
        phasor.tauPhase.values[p] = phasor.tauModulation.values[p] = kNaN;
        continue;
      }
      const double g0 = static_cast<double>(sums.CosSum(p, k)) / kPhasorUnit / n;
      const double s0 = static_cast<double>(sums.SinSum(p, k)) / kPhasorUnit / n;
      const double g = g0 * rotateCos - s0 * rotateSin;
      const double s = g0 * rotateSin + s0 * rotateCos;
      phasor.g.values[p] = g;
      phasor.s.values[p] = s;
      phasor.tauPhase.values[p] = s / (g * phasor.omega);
      const double m2 = g * g + s * s;
      // A modulation above 1 would make the root's argument negative, so it is clamped to a
      // lifetime of 0. For m2 = 0.5 and omega = 0.5 the result is 2 ns.
      phasor.tauModulation.values[p] =
          m2 > 0 ? std::sqrt(std::max(0.0, 1 / m2 - 1)) / phasor.omega : kNaN;
      // g = 0 makes the quotient infinite or NaN; both are stored as a hole.
      if (!std::isfinite(phasor.tauPhase.values[p])) phasor.tauPhase.values[p] = kNaN;
    }
    images.phasors.push_back(std::move(phasor));
  }
  return images;
}

DecayCurve WholeDecay(const PhotonSums& sums) {
  DecayCurve curve;
  const std::uint32_t low = sums.GateLow(), width = sums.GateWidth();
  curve.time.reserve(width);
  curve.photons.reserve(width);
  // Decay() is indexed by the absolute step, not by the offset into the gate.
  for (std::uint32_t step = low; step < low + width; ++step) {
    curve.time.push_back(StepTime(step, sums.Layout().resolution));
    curve.photons.push_back(sums.Decay()[step]);
  }
  return curve;
}

std::string DecayTableText(const DecayCurve& decay) {
  std::string text = "# time/ns\tphotons\n";
  char line[64];
  for (std::size_t i = 0; i < decay.time.size(); ++i) {
    std::snprintf(line, sizeof line, "%.6f\t%llu\n", decay.time[i],
                  static_cast<unsigned long long>(decay.photons[i]));
    text += line;
  }
  return text;
}

std::pair<double, double> FiniteExtremes(const Plane& plane) {
  double min = kNaN, max = kNaN;
  for (const double v : plane.values) {
    if (!std::isfinite(v)) continue;
    // Comparisons with NaN are false, so the negated tests let the first finite value replace both
    // starting NaNs: NaN, 3, 1 gives (3, 3), then (1, 3).
    if (!(v >= min)) min = v;
    if (!(v <= max)) max = v;
  }
  return {min, max};
}

}  // namespace rastelo
