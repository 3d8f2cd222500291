#pragma once
// A photon file read with its lifetime sums, in the one pass that makes its
// count image: the reader of the file's kind (a row of the reader table with
// `photons`) feeds the sums (processing/photonsums.h) as it counts. And the
// lifetime images of processing/lifetimes.h as records, for the writers.

#include <memory>
#include <string>

#include "heightmap/record.h"
#include "processing/lifetimes.h"
#include "processing/photonsums.h"
#include "readers/loadhooks.h"

namespace rastelo {

struct PhotonFile {
  TSTPLong counts;  // the count image, as the reader makes it alone
  std::unique_ptr<PhotonSums> sums;
};

// Throws what the reader throws (CannotRead when it cannot read the file at
// all, an Error naming the file for damaged contents; the sums are then
// dropped), UnknownFileType, and Error for a kind without arrival times.
PhotonFile ReadPhotonFile(const std::string& fileName, const LifetimeOptions& options,
                          const LoadHooks& hooks = {});

// The calibration of the first harmonic of `options` from a reference file
// of lifetime `tau` ns (0: an instrument response) measured on the same
// set-up, read with those options; and the reference's sync period, the one
// at which the calibration holds. Throws what ReadPhotonFile throws, and an
// Error naming the file when it has no phasor to calibrate with.
struct CalibrationAtPeriod {
  PhasorCalibration calibration;
  double syncPeriod = 0;  // ns
};
CalibrationAtPeriod ReadReferenceCalibration(const std::string& reference, double tau,
                                             const LifetimeOptions& options = {},
                                             const LoadHooks& hooks = {});

// Whether files of this name carry arrival times.
bool HasArrivalTimes(const std::string& fileName);

// A plane as a real-valued record with the count image's extents: holes stay
// NaN, the extremes are those of the finite samples, ZWert their range with
// `unit` ("2.451 ns").
TSTPDouble PlaneRecord(const Plane& plane, const TSTPLong& counts, const char* unit);

// Writes the decay as the text table of DecayTableText, replacing the file
// only when complete.
void SaveDecayTable(const std::string& fileName, const DecayCurve& decay);

}  // namespace rastelo
