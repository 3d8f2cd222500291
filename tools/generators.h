#pragma once
// Makers of sample files in every input format, written from our own
// knowledge of the formats: small ones for examples/ and tests, large ones
// for benchmarks. The pictures are smooth hills with noise, so that they look
// like a surface in the viewer; `seed` makes them reproducible.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rastelo::gen {

// The decay of the photons' arrival times after their laser pulse: an
// instrument response (a delay, Gaussian of width irfSigma or a sharp
// pulse), then one or two exponential components, plus a background spread
// evenly over the sync period. Arrival times wrap at the sync period, as a
// photon emitted late arrives after the next pulse.
struct DecayModel {
  double tau1 = 3.0;      // ns
  double tau2 = 0;        // ns; 0: one component
  double fraction2 = 0;   // the photons' share of the second component
  double shift = 2.0;     // ns: the instrument response's delay
  double irfSigma = 0;    // ns: its width; 0: a sharp pulse
  double background = 0;  // the photons' share of the even background
};

// A decay model read from "tau=1.5" or "tau=1,tau2=4,fraction2=0.3,shift=2,
// irf=0.1,background=0.05" (keys in any order, the rest at the defaults);
// throws std::invalid_argument naming what is wrong.
DecayModel ParseDecayModel(std::string_view text);

struct SampleShape {
  std::int32_t columns = 64;
  std::int32_t rows = 48;
  std::uint64_t records = 30000;  // PT3 event records
  std::uint32_t seed = 1;
  // PT3: the decay of each vertical strip of the image, left to right, in
  // equal widths (two models: two halves). Empty: the sample decay of 3 ns
  // after 2 ns in the whole image.
  std::vector<DecayModel> decays;
};

// PT3 sample files' timing: the sync period and the arrival-time step.
inline constexpr double kPt3SyncPeriod = 25.0;   // ns (40 MHz)
inline constexpr float kPt3Resolution = 0.008f;  // ns

// Each writes the files of one image named after `stem` (a path without
// extension) and returns the path of the file to convert.
std::string GenerateScalaCount(const std::string& stem, const SampleShape& shape);  // .tlf0 + .par
std::string GenerateScalaTopography(const std::string& stem,
                                    const SampleShape& shape);                // .tf0 + .par
std::string GenerateScan(const std::string& stem, const SampleShape& shape);  // .dat + .sca
std::string GenerateAfm(const std::string& stem, const SampleShape& shape);   // .plt
// .pt3; throws std::invalid_argument when the image has more rows than records
std::string GeneratePt3(const std::string& stem, const SampleShape& shape);
std::string GenerateStp(const std::string& stem, const SampleShape& shape);  // .stp
// .plt: molecules on a tilted, bowed substrate with line offsets and noise
// (tools/realistic.h)
std::string GenerateMolecules(const std::string& stem, const SampleShape& shape);
std::string GenerateWsxmTopography(const std::string& stem, const SampleShape& shape);  // .top
std::string GenerateNanonisScan(const std::string& stem, const SampleShape& shape);     // .sxm
std::string GenerateNanoscope(const std::string& stem, const SampleShape& shape);       // .spm
std::string GenerateGwyddion(const std::string& stem, const SampleShape& shape);        // .gwy
// .ptu; about `records` records; throws std::invalid_argument below two per row
std::string GeneratePtu(const std::string& stem, const SampleShape& shape);

// Every generator under the kind name rastelo-gen takes, in name order.
struct Generator {
  std::string_view kind;
  std::string (*generate)(const std::string& stem, const SampleShape& shape);
};
inline constexpr Generator kGenerators[] = {
    {"afm", GenerateAfm},
    {"gwy", GenerateGwyddion},
    {"molecules", GenerateMolecules},
    {"nanoscope", GenerateNanoscope},
    {"pt3", GeneratePt3},
    {"ptu", GeneratePtu},
    {"scala-count", GenerateScalaCount},
    {"scala-topo", GenerateScalaTopography},
    {"scan", GenerateScan},
    {"sxm", GenerateNanonisScan},
    {"stp", GenerateStp},
    {"wsxm-top", GenerateWsxmTopography},
};

// The generator of a kind, or nullptr.
inline const Generator* FindGenerator(std::string_view kind) {
  for (const Generator& generator : kGenerators)
    if (generator.kind == kind) return &generator;
  return nullptr;
}

}  // namespace rastelo::gen
