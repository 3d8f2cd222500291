#include "processing/photonsums.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <string>

#include "heightmap/errors.h"
#include "processing/arrivaltime.h"

namespace rastelo {

PhotonSums::PhotonSums(LifetimeOptions options) : options_(std::move(options)) {}

void PhotonSums::Begin(const PhotonLayout& layout) {
  layout_ = layout;
  const std::int32_t binning = std::max(1, options_.binning);
  binnedColumns_ = (layout.columns + binning - 1) / binning;
  binnedRows_ = (layout.rows + binning - 1) / binning;
  const StepRange gate = GateSteps(options_, layout);
  gateLow_ = gate.low;
  gateWidth_ = gate.width;
  if (gateWidth_ == 0) throw Error(GateProblem(options_, layout));

  const std::size_t harmonics = options_.harmonics.size();
  stride_ = 2 + 2 * harmonics;
  const std::size_t pixels = static_cast<std::size_t>(binnedColumns_) * binnedRows_;
  cubeBins_ = static_cast<std::size_t>(std::max(0, options_.cubeBins));
  if (cubeBins_ > gateWidth_)
    throw Error("the decay cube cannot have more time bins (" + std::to_string(cubeBins_) +
                ") than the arrival-time steps of its range (" + std::to_string(gateWidth_) + ")");
  const double cubeBytes = static_cast<double>(pixels) * cubeBins_ * sizeof(std::uint32_t);
  if (cubeBins_ > 0 && cubeBytes > static_cast<double>(options_.cubeBudget))
    throw MemoryError(
        CubeBudgetProblem(binnedColumns_, binnedRows_, cubeBins_, options_.cubeBudget));
  try {
    pixels_.assign(pixels * stride_, 0);
    terms_.resize(static_cast<std::size_t>(layout.steps) * 2 * harmonics);
    for (std::uint32_t step = 0; step < layout.steps; ++step)
      for (std::size_t h = 0; h < harmonics; ++h) {
        const double angle = 2 * std::numbers::pi * options_.harmonics[h] *
                             StepTime(step, layout.resolution) / layout.syncPeriod;
        constexpr double unit = std::uint64_t{1} << kPhasorBits;
        terms_[(step * harmonics + h) * 2] = std::llround(std::cos(angle) * unit);
        terms_[(step * harmonics + h) * 2 + 1] = std::llround(std::sin(angle) * unit);
      }
    binColumn_.resize(static_cast<std::size_t>(layout.columns));
    for (std::int32_t x = 0; x < layout.columns; ++x) binColumn_[x] = x / binning;
    cubeBin_.assign(layout.steps, 0);
    for (std::uint32_t step = gateLow_; step < gateLow_ + gateWidth_; ++step)
      cubeBin_[step] =
          static_cast<std::uint32_t>(std::uint64_t{step - gateLow_} * cubeBins_ / gateWidth_);
    decay_.assign(layout.steps, 0);
    if (cubeBins_ > 0) cube_.assign(pixels * cubeBins_, 0);
  } catch (const std::bad_alloc&) {
    throw MemoryError("not enough memory for the lifetime sums of " +
                      std::to_string(binnedColumns_) + " x " + std::to_string(binnedRows_) +
                      " pixels");
  }
}

PhotonSums::Feed PhotonSums::MakeFeed() {
  Feed feed;
  feed.sums_ = this;
  feed.decay_.assign(layout_.steps, 0);
  feed.terms_ = terms_.data();
  feed.binColumn_ = binColumn_.data();
  feed.cubeBin_ = cubeBin_.data();
  feed.stride_ = stride_;
  feed.phasorTerms_ = 2 * options_.harmonics.size();
  feed.binnedColumns_ = static_cast<std::size_t>(binnedColumns_);
  feed.cubeBins_ = cubeBins_;
  feed.channels_ = options_.channels;
  feed.gateLow_ = gateLow_;
  feed.gateWidth_ = gateWidth_;
  feed.binning_ = std::max(1, options_.binning);
  return feed;
}

void PhotonSums::Merge(const Feed& feed) {
  for (std::size_t step = 0; step < decay_.size() && step < feed.decay_.size(); ++step)
    decay_[step] += feed.decay_[step];
}

std::uint32_t PhotonSums::CubeBinStart(std::size_t b) const {
  // The first step s with (s - low) * bins / width >= b.
  const std::uint64_t offset = (std::uint64_t{b} * gateWidth_ + cubeBins_ - 1) / cubeBins_;
  return gateLow_ + static_cast<std::uint32_t>(offset);
}

}  // namespace rastelo
