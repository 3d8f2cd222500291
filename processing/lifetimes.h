#pragma once
// Lifetime images from the per-pixel sums of photonsums.h:
//   mean arrival time  t = (sum of the photons' times) / N, in ns;
//   phasor at harmonic n of the sync frequency, omega = 2 pi n / T:
//     g = sum cos(omega t) / N,  s = sum sin(omega t) / N;
//   phase and modulation lifetimes of a calibrated phasor (phase phi =
//     atan2(s, g), modulation m = sqrt(g^2 + s^2)):
//     tau_phi = tan(phi) / omega = s / (g omega),
//     tau_m = sqrt(1 / m^2 - 1) / omega.
// A calibration turns the phasor measured through the instrument's response
// into the phasor of the decay alone: it rotates by a phase and scales by a
// modulation, both found from a reference of known lifetime measured on the
// same set-up (an instrument response is a reference of lifetime 0), or
// given. Pixels with fewer photons than the threshold are NaN (holes) in
// every image but the counts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "processing/photonsums.h"

namespace rastelo {

struct PhasorCalibration {
  double phase = 0;       // rad, added to the measured phase
  double modulation = 1;  // the measured modulation is multiplied by it
};

// The calibration that brings the phasor (g, s) measured on a reference of
// lifetime `tau` (ns) to that lifetime's phasor at angular frequency
// `omega` (rad/ns): 1 / (1 + i omega tau). Throws Error when the reference's
// phasor is zero or not finite.
PhasorCalibration CalibrationFromReference(double g, double s, double tau, double omega);

// The phasor of all photons of the sums at their harmonic k (in the options'
// order), e.g. of a reference file.
std::pair<double, double> WholePhasor(const PhotonSums& sums, std::size_t k);

struct LifetimeImageOptions {
  std::uint64_t threshold = 1;  // photons a pixel needs
  // Per harmonic of the sums' options, in their order; none: the phasors as
  // measured.
  std::vector<PhasorCalibration> calibrations;
};

// An image of real values, row 0 first (the count image's order); NaN
// where a pixel has too few photons.
struct Plane {
  std::int32_t columns = 0, rows = 0;
  std::vector<double> values;
};

struct PhasorImages {
  int harmonic = 1;
  double omega = 0;  // rad/ns
  Plane g, s;
  Plane tauPhase, tauModulation;  // ns
};

struct LifetimeImages {
  std::vector<std::uint64_t> counts;  // photons of each pixel that passed the options
  Plane meanArrival;                  // ns
  std::vector<PhasorImages> phasors;  // one per harmonic
};

LifetimeImages MakeLifetimeImages(const PhotonSums& sums, const LifetimeImageOptions& options);

// The whole-file decay as a table: the middle of each step of the gate in
// ns and its photons.
struct DecayCurve {
  std::vector<double> time;  // ns
  std::vector<std::uint64_t> photons;
};
DecayCurve WholeDecay(const PhotonSums& sums);

// The decay as a text table: the line "# time/ns<TAB>photons", then one
// line per step.
std::string DecayTableText(const DecayCurve& decay);

// The smallest and largest finite values (NaN, NaN when there are none).
std::pair<double, double> FiniteExtremes(const Plane& plane);

}  // namespace rastelo
