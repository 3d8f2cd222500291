/*
 * Reads a photon file once for both its count image and its lifetime sums, then shapes the results
 * for calibration and output. ReadPhotonFile passes a PhotonSums to the reader through the hooks,
 * and ReadReferenceCalibration builds on that same read. PlaneRecord and SaveDecayTable work on
 * results already computed.
 */
#include "readers/photonfile.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "heightmap/errors.h"
#include "heightmap/filename.h"
#include "heightmap/outputfile.h"
#include "readers/readertable.h"

namespace rastelo {

bool HasArrivalTimes(const std::string& fileName) {
  const ReaderEntry* reader = FindReaderOf(fileName);
  return reader && reader->photons;
}

PhotonFile ReadPhotonFile(const std::string& fileName, const LifetimeOptions& options,
                          const LoadHooks& hooks) {
  const ReaderEntry* reader = FindReaderOf(fileName);
  // A name that no reader claims passes this test, so it is left to ReadByExtension below to
  // reject it.
  if (reader && !reader->photons)
    throw Error(AboutFile(fileName, "holds no photon arrival times (only photon files do)"));
  PhotonFile file;
  file.sums = std::make_unique<PhotonSums>(options);
  LoadHooks withSums = hooks;
  withSums.photons = file.sums.get();
  ReadResult result = ReadByExtension({fileName, withSums});
  file.counts = std::move(std::get<TSTPLong>(result.record));
  return file;
}

CalibrationAtPeriod ReadReferenceCalibration(const std::string& reference, double tau,
                                             const LifetimeOptions& options,
                                             const LoadHooks& hooks) {
  const PhotonFile file = ReadPhotonFile(reference, options, hooks);
  const auto [g, s] = WholePhasor(*file.sums, 0);
  const double syncPeriod = file.sums->Layout().syncPeriod;
  // Angular frequency in radians per ns: harmonic 1 with a sync period of 12.5 ns gives 2 pi /
  // 12.5, about 0.503. The list of harmonics must not be empty.
  const double omega = 2 * std::numbers::pi * options.harmonics.front() / syncPeriod;
  try {
    return {CalibrationFromReference(g, s, tau, omega), syncPeriod};
  } catch (const Error& error) {
    ThrowFileError(reference, error.what());
  }
}

TSTPDouble PlaneRecord(const Plane& plane, const TSTPLong& counts, const char* unit) {
  TSTPDouble record;
  record.Resize(plane.columns, plane.rows);
  std::copy(plane.values.begin(), plane.values.end(), record.Data.begin());
  record.XWert = counts.XWert;
  record.YWert = counts.YWert;
  const auto [min, max] = FiniteExtremes(plane);
  // Without a finite sample the minimum is not finite either; both extremes then become 0 and the
  // range text starts with "0".
  const bool any = std::isfinite(min);
  record.Min = any ? min : 0;
  record.Max = any ? max : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.4g %s", any ? max - min : 0.0, unit);
  record.ZWert = text;
  return record;
}

void SaveDecayTable(const std::string& fileName, const DecayCurve& decay) {
  OutputFile out(fileName);
  out.Write(DecayTableText(decay));
  out.Commit();
}

}  // namespace rastelo
