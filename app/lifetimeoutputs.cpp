/*
 * Turns one photon file into its lifetime results. A single read yields photon sums, from which
 * the lifetime and phasor images and the decay are made; those with a name are written as STP
 * files or a decay table, and all are returned as records. The returned records keep their holes,
 * since only the copies bound for STP are filled, so a later Gwyddion export can reuse them
 * without reading the photon file again. A calibration taken from a reference file has to be in
 * the run's image options beforehand, as it decides whether phase and modulation lifetimes exist
 * at all.
 */
#include "app/lifetimeoutputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "heightmap/errors.h"
#include "heightmap/filename.h"
#include "heightmap/lengthtext.h"
#include "heightmap/savegwy.h"
#include "heightmap/savestp.h"
#include "readers/photonfile.h"

namespace rastelo {

// Compares the whole suffix, so ".tau.map.png" counts only because it is listed itself; ".map.png"
// alone does not match.
bool IsLifetimeSuffix(std::string_view suffix) {
  for (const std::string_view lifetime : {kTauSuffix, kDecaySuffix, kPhasorGSuffix, kPhasorSSuffix,
                                          kTauPhaseSuffix, kTauModulationSuffix, kTauMapSuffix})
    if (suffix == lifetime) return true;
  return false;
}

namespace {

// An STP file states a range of finite samples: holes are written as 0.
void SaveWithoutHoles(const std::string& name, TSTPDouble record, std::string_view unit) {
  // The record is taken by value, so zeroing changes a copy and the caller's holes survive. This
  // must come before the write, which takes its extremes from the samples.
  for (double& sample : record.Data)
    if (!std::isfinite(sample)) sample = 0;
  WriteStp(name, View(record), StpFacts().WithGuessedExtremes().WithValueUnit(unit));
}

}  // namespace

LifetimeWritten WriteLifetimeOutputs(const std::string& input,
                                     const std::vector<std::string>& suffixes,
                                     const std::vector<std::string>& names, const LifetimeRun& run,
                                     const LoadHooks& hooks) {
  // Read even when every name is empty, because the caller still needs the returned records.
  PhotonFile file = ReadPhotonFile(input, run.sums, hooks);
  const LifetimeImages images = MakeLifetimeImages(*file.sums, run.images);
  LifetimeWritten written;
  written.decay = WholeDecay(*file.sums);
  written.meanArrival = PlaneRecord(images.meanArrival, file.counts, "ns");
  // The run carries one harmonic, so the first phasor is the one asked for.
  const PhasorImages& phasor = images.phasors.front();
  written.g = PlaneRecord(phasor.g, file.counts, "a.u.");
  written.s = PlaneRecord(phasor.s, file.counts, "a.u.");
  // Without a calibration both optionals stay empty, and SaveLifetimeGwy then leaves out their
  // channels.
  if (!run.images.calibrations.empty()) {
    written.tauPhase = PlaneRecord(phasor.tauPhase, file.counts, "ns");
    written.tauModulation = PlaneRecord(phasor.tauModulation, file.counts, "ns");
  }
  // Stops at the shorter list. A suffix that matches no branch, such as kTauMapSuffix, writes
  // nothing here; the program draws that map from the returned records.
  for (std::size_t k = 0; k < suffixes.size() && k < names.size(); ++k) {
    const std::string& name = names[k];
    const std::string_view suffix = suffixes[k];
    if (name.empty()) continue;
    if (suffix == kTauSuffix) SaveWithoutHoles(name, written.meanArrival, "ns");
    if (suffix == kDecaySuffix) SaveDecayTable(name, written.decay);
    if (suffix == kPhasorGSuffix)
      SaveWithoutHoles(name, PlaneRecord(phasor.g, file.counts, "a.u."), "a.u.");
    if (suffix == kPhasorSSuffix)
      SaveWithoutHoles(name, PlaneRecord(phasor.s, file.counts, "a.u."), "a.u.");
    if (suffix == kTauPhaseSuffix)
      SaveWithoutHoles(name, PlaneRecord(phasor.tauPhase, file.counts, "ns"), "ns");
    if (suffix == kTauModulationSuffix)
      SaveWithoutHoles(name, PlaneRecord(phasor.tauModulation, file.counts, "ns"), "ns");
  }
  // Moved last, as each PlaneRecord call above still takes the counts.
  written.counts = std::move(file.counts);
  return written;
}

void SaveLifetimeGwy(const std::string& input, const std::string& gwyName,
                     const LifetimeWritten& written) {
  const SplitFileName split = SplitName(input);
  const std::string name = split.Name + split.Extension;
  const auto x = LengthInMetres(written.counts.XWert, false);
  const auto y = LengthInMetres(written.counts.YWert, false);
  // Both extents must be readable lengths above zero; otherwise neither is used and the images are
  // measured in pixels.
  const bool known = x && y && *x > 0 && *y > 0;
  TSTPDouble counts;
  counts.Resize(written.counts.SizeX, written.counts.SizeY);
  std::copy(written.counts.Data.begin(), written.counts.Data.end(), counts.Data.begin());
  // Binned lifetime images cover the same area with fewer pixels.
  auto image = [&](const TSTPDouble& record, std::string_view zUnit, double scale,
                   const std::string& what) {
    // Keeps only a view, so the record must live until the file is saved. Samples stay in ns: 2.5
    // with scale 1e-9 stands for 2.5e-9 s.
    GwyImage channel{{}, View(record), scale};
    channel.channel.xyUnit = known ? "m" : "";
    // With a known extent, a 256-pixel count image and a 64-pixel binned one get the same width;
    // without one they get 256 and 64, and an empty record gets 1.
    channel.channel.xReal = known ? *x : std::max(1, record.SizeX);
    channel.channel.yReal = known ? *y : std::max(1, record.SizeY);
    channel.channel.zUnit = zUnit;
    channel.channel.title = what;
    return channel;
  };
  const std::string titles[] = {name + " counts",         name + " mean arrival time",
                                name + " phasor g",       name + " phasor s",
                                name + " phase lifetime", name + " modulation lifetime"};
  // The order here fixes the channel numbers: counts 0 to phasor s 3, then the calibrated
  // lifetimes as 4 and 5.
  std::vector<GwyImage> images{
      image(counts, "", 1, titles[0]), image(written.meanArrival, "s", 1e-9, titles[1]),
      image(written.g, "", 1, titles[2]), image(written.s, "", 1, titles[3])};
  if (written.tauPhase) images.push_back(image(*written.tauPhase, "s", 1e-9, titles[4]));
  if (written.tauModulation) images.push_back(image(*written.tauModulation, "s", 1e-9, titles[5]));
  // The decay in Gwyddion's units: seconds, and photons as numbers.
  std::vector<double> seconds, photons;
  for (const double ns : written.decay.time) seconds.push_back(ns * 1e-9);
  for (const std::uint64_t count : written.decay.photons)
    photons.push_back(static_cast<double>(count));
  const std::string decayTitle = name + " whole-file decay";
  GwyGraph decay;
  decay.title = decayTitle;
  decay.xUnit = "s";
  decay.xLabel = "arrival time";
  decay.yLabel = "photons";
  decay.curves = {{decayTitle, seconds, photons}};
  // The titles must outlive the views: they are kept above.
  SaveGWYChannels(gwyName, images, {decay});
}

PhasorCalibration CalibrationFromFile(const std::string& reference, double tau,
                                      const LifetimeOptions& options) {
  return ReadReferenceCalibration(reference, tau, options).calibration;
}

std::string LifetimeOptionsText(const LifetimeRun& run) {
  char text[400];
  const PhasorCalibration calibration =
      run.images.calibrations.empty() ? PhasorCalibration{} : run.images.calibrations.front();
  // Seventeen significant digits tell any two different doubles apart, so a slightly changed gate
  // or calibration changes the text. The longest numbers keep it under 250 characters, well within
  // the buffer.
  std::snprintf(text, sizeof text,
                " lifetimes: channels %llx gate %.17g:%.17g harmonic %d binning %d threshold %llu "
                "calibration %.17g:%.17g",
                static_cast<unsigned long long>(run.sums.channels), run.sums.gateFrom,
                run.sums.gateTo, run.sums.harmonics.front(), run.sums.binning,
                static_cast<unsigned long long>(run.images.threshold), calibration.phase,
                calibration.modulation);
  return text;
}

}  // namespace rastelo
