#pragma once
// The lifetime outputs of rastelo-convert (--lifetime, --phasor), named like
// pictures after their entry's STP output (a.pt3 gives a.pt3.tau.stp) and
// written only for files with photon arrival times:
//   .tau.stp      the mean arrival time, ns (--lifetime)
//   .decay.txt    the whole-file decay: time of each step in ns, photons
//   .g.stp, .s.stp  the phasor at the chosen harmonic (--phasor)
//   .tauphi.stp, .taumod.stp  phase and modulation lifetimes, ns (--phasor
//                 with a calibration)
//   .tau.map.png  the 2-D map of the mean arrival time (--lifetime --map),
//                 drawn by the program (picture/ is not part of the core)
// STP files hold no NaN: pixels with fewer photons than the threshold are 0
// there (no lifetime is 0 ns); the map shows them as holes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "heightmap/record.h"
#include "processing/lifetimes.h"
#include "processing/photonsums.h"
#include "readers/loadhooks.h"

namespace rastelo {

inline constexpr std::string_view kTauSuffix = ".tau.stp";
inline constexpr std::string_view kDecaySuffix = ".decay.txt";
inline constexpr std::string_view kPhasorGSuffix = ".g.stp";
inline constexpr std::string_view kPhasorSSuffix = ".s.stp";
inline constexpr std::string_view kTauPhaseSuffix = ".tauphi.stp";
inline constexpr std::string_view kTauModulationSuffix = ".taumod.stp";
inline constexpr std::string_view kTauMapSuffix = ".tau.map.png";

// Whether outputs of this suffix exist only for files with arrival times.
bool IsLifetimeSuffix(std::string_view suffix);

struct LifetimeRun {
  LifetimeOptions sums;         // one harmonic
  LifetimeImageOptions images;  // threshold, calibration
};

// The lifetime outputs of one file: `names[k]` of `suffixes[k]` (empty:
// not written by this entry). Returns the count image and the lifetime
// images as records with the count image's extents (for the map and the GWY
// file).
struct LifetimeWritten {
  TSTPLong counts;
  TSTPDouble meanArrival;
  TSTPDouble g, s;
  std::optional<TSTPDouble> tauPhase, tauModulation;  // with a calibration
  DecayCurve decay;                                   // of the whole file
};
LifetimeWritten WriteLifetimeOutputs(const std::string& input,
                                     const std::vector<std::string>& suffixes,
                                     const std::vector<std::string>& names, const LifetimeRun& run,
                                     const LoadHooks& hooks);

// The Gwyddion file of a photon file with its lifetimes (--gwy with
// --lifetime or --phasor): the counts, the mean arrival time (s), the phasor
// and, with a calibration, the phase and modulation lifetimes (s) as
// channels 0, 1, ..., pixels without a lifetime masked, and the whole-file
// decay as graph 1 (arrival time in s, photons per step).
void SaveLifetimeGwy(const std::string& input, const std::string& gwyName,
                     const LifetimeWritten& written);

// The calibration of the run's harmonic from a reference file of lifetime
// `tau` ns (0: an instrument response), read with the run's options.
PhasorCalibration CalibrationFromFile(const std::string& reference, double tau,
                                      const LifetimeOptions& options);

// The text of the options, for plans (a plan made with others is refused).
std::string LifetimeOptionsText(const LifetimeRun& run);

}  // namespace rastelo
