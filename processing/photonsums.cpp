/*
 * Turns a stream of photons into per-pixel integer sums of count, arrival step and cos/sin terms,
 * plus a whole-image decay and an optional decay cube. Begin must run first: it sizes the shared
 * arrays and fills the lookup tables by step and column that the feeds read through raw pointers.
 * A feed batches photons of one image row, and Drain adds them straight into the shared pixel and
 * cube rows, while the decay stays in the feed until Merge adds it.
 */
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
  // Rounded up, so a partial bin at the edge is kept: 5 columns with binning 2 give (5 + 1) / 2 =
  // 3, the last holding one column.
  binnedColumns_ = (layout.columns + binning - 1) / binning;
  binnedRows_ = (layout.rows + binning - 1) / binning;
  const StepRange gate = GateSteps(options_, layout);
  gateLow_ = gate.low;
  gateWidth_ = gate.width;
  if (gateWidth_ == 0) throw Error(GateProblem(options_, layout));

  const std::size_t harmonics = options_.harmonics.size();
  // Each pixel's sums lie side by side: the count, the step sum, then a cos and sin pair per
  // harmonic.
  stride_ = 2 + 2 * harmonics;
  const std::size_t pixels = static_cast<std::size_t>(binnedColumns_) * binnedRows_;
  cubeBins_ = static_cast<std::size_t>(std::max(0, options_.cubeBins));
  if (cubeBins_ > gateWidth_)
    throw Error("the decay cube cannot have more time bins (" + std::to_string(cubeBins_) +
                ") than the arrival-time steps of its range (" + std::to_string(gateWidth_) + ")");
  // Computed in double because the byte count as an integer could wrap and slip under the budget.
  const double cubeBytes = static_cast<double>(pixels) * cubeBins_ * sizeof(std::uint32_t);
  if (cubeBins_ > 0 && cubeBytes > static_cast<double>(options_.cubeBudget))
    throw MemoryError(
        CubeBudgetProblem(binnedColumns_, binnedRows_, cubeBins_, options_.cubeBudget));
  try {
    pixels_ = decltype(pixels_)(pixels * stride_);  // zeros, not written
    terms_.resize(static_cast<std::size_t>(layout.steps) * 2 * harmonics);
    for (std::uint32_t step = 0; step < layout.steps; ++step)
      for (std::size_t h = 0; h < harmonics; ++h) {
        const double angle = 2 * std::numbers::pi * options_.harmonics[h] *
                             StepTime(step, layout.resolution) / layout.syncPeriod;
        // A cos or sin of at most 1 becomes at most 2^30, which fits 32 bits; a 64-bit sum then
        // has room for about 2^33 photons in a pixel.
        constexpr double unit = std::uint64_t{1} << kPhasorBits;
        terms_[(step * harmonics + h) * 2] =
            static_cast<std::int32_t>(std::lround(std::cos(angle) * unit));
        terms_[(step * harmonics + h) * 2 + 1] =
            static_cast<std::int32_t>(std::lround(std::sin(angle) * unit));
      }
    if (harmonics == 1) {
      runTerms_.resize(static_cast<std::size_t>(layout.steps) * 4);
      // Zeros outside the gate: a run adds nothing of such a photon.
      for (std::uint32_t step = gateLow_; step < gateLow_ + gateWidth_; ++step) {
        runTerms_[4 * step] = terms_[2 * step];
        runTerms_[4 * step + 1] = terms_[2 * step + 1];
        runTerms_[4 * step + 2] = static_cast<std::int32_t>(step);
        runTerms_[4 * step + 3] = 1;
      }
    }
    binColumn_.resize(static_cast<std::size_t>(layout.columns));
    for (std::int32_t x = 0; x < layout.columns; ++x) binColumn_[x] = x / binning;
    cubeBin_.assign(layout.steps, 0);
    // With a gate of 10 steps and 4 bins, offsets 0-2, 3-4, 5-7 and 8-9 go to bins 0 to 3. The
    // check above that bins do not outnumber steps leaves no bin empty.
    for (std::uint32_t step = gateLow_; step < gateLow_ + gateWidth_; ++step)
      cubeBin_[step] =
          static_cast<std::uint32_t>(std::uint64_t{step - gateLow_} * cubeBins_ / gateWidth_);
    decay_.assign(layout.steps, 0);
    if (cubeBins_ > 0) cube_ = CubeCounts(pixels * cubeBins_);  // zeros, not written
  } catch (const std::bad_alloc&) {
    throw MemoryError("not enough memory for the lifetime sums of " +
                      std::to_string(binnedColumns_) + " x " + std::to_string(binnedRows_) +
                      " pixels");
  }
}

PhotonSums::Feed PhotonSums::MakeFeed() {
  Feed feed;
  // The feed points into this object and its tables, so the object must stay in place, without
  // another Begin, while the feed is in use.
  feed.sums_ = this;
  feed.decay_.assign(layout_.steps, 0);
  feed.batch_.resize(Feed::kBatch);
  feed.terms_ = terms_.data();
  feed.runTerms_ = runTerms_.empty() ? nullptr : runTerms_.data();
  feed.binColumn_ = binColumn_.data();
  feed.cubeBin_ = cubeBin_.data();
  feed.stride_ = stride_;
  feed.phasorTerms_ = 2 * options_.harmonics.size();
  feed.binnedColumns_ = static_cast<std::size_t>(binnedColumns_);
  feed.columns_ = layout_.columns;
  feed.cubeBins_ = cubeBins_;
  feed.channels_ = options_.channels;
  feed.gateLow_ = gateLow_;
  feed.gateWidth_ = gateWidth_;
  feed.binning_ = std::max(1, options_.binning);
  return feed;
}

// Adds to the shared decay without a lock, so calls must not overlap. The feed's own decay is not
// cleared, so merging one feed twice would count its decay twice.
void PhotonSums::Merge(Feed& feed) {
  feed.Drain();
  // A feed's counts fit 32 bits: a file holds at most 2^32 - 1 records.
  // Outside the gate they are the runs' photons that count nowhere.
  for (std::size_t step = gateLow_; step < gateLow_ + gateWidth_ && step < feed.decay_.size();
       ++step)
    decay_[step] += feed.decay_[step];
}

void PhotonSums::Feed::Drain() {
  // Besides saving work, this lets the first Line call Drain while the row pointers are still
  // null. Entries carry no row, which is why Line drains before it moves those pointers.
  if (batched_ == 0) return;
  if (phasorTerms_ == 2)
    DrainBatch<true>();
  else
    DrainBatch<false>();
  batched_ = 0;
}

template <bool kOneHarmonic>
void PhotonSums::Feed::DrainBatch() {
  // The members in locals: the stores into the sums could otherwise alias
  // them, and the loop would load each again for every photon.
  std::int64_t* const pixels = pixelRow_;
  std::uint32_t* const cube = cubeRow_;
  std::uint32_t* const decay = decay_.data();
  const std::uint64_t* const batch = batch_.data();
  const std::int32_t* const terms = terms_;
  const std::uint32_t* const binColumn = binColumn_;
  const std::uint32_t* const cubeBin = cubeBin_;
  const std::size_t stride = stride_, phasorTerms = phasorTerms_, cubeBins = cubeBins_;
  const std::uint64_t channels = channels_;
  const std::uint32_t gateLow = gateLow_, gateWidth = gateWidth_;
  const std::size_t count = batched_;

  constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t open = kNone;
  std::int64_t n = 0, steps = 0, c = 0, s = 0;
  // Writes the open pixel's totals to memory. With several harmonics only count and steps are held
  // back; the phasor terms are added photon by photon in the loop.
  auto flush = [&] {
    if (open == kNone) return;
    std::int64_t* p = pixels + open * stride;
    p[0] += n;
    p[1] += steps;
    if constexpr (kOneHarmonic) {
      p[2] += c;
      p[3] += s;
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t entry = batch[i];
    // Undoes the packing of Add: the step in bits 0-23, the channel from bit 24, the column from
    // bit 32.
    const auto dtime = static_cast<std::uint32_t>(entry & 0xFFFFFF);
    const auto channel = static_cast<std::uint32_t>(entry >> 24) & 63;
    // One unsigned comparison tests both ends of the gate: for low 100 and width 50, step 149
    // gives 49 and passes, 150 gives 50 and fails, and 99 wraps to a huge number and fails.
    if (!((channels >> channel) & 1) || dtime - gateLow >= gateWidth) continue;
    const std::size_t cell = binColumn[entry >> 32];
    if (cell != open) {
      flush();
      open = cell;
      n = steps = c = s = 0;
    }
    ++n;
    steps += dtime;
    const std::int32_t* term = terms + static_cast<std::size_t>(dtime) * phasorTerms;
    if constexpr (kOneHarmonic) {
      c += term[0];
      s += term[1];
    } else {
      std::int64_t* p = pixels + cell * stride;
      for (std::size_t k = 0; k < phasorTerms; ++k) p[2 + k] += term[k];
    }
    ++decay[dtime];
    if (cube) ++cube[cell * cubeBins + cubeBin[dtime]];
  }
  // The loop flushes only when the pixel changes, so the last one is still open here.
  flush();
}

// Inverts the cubeBin_ table by dividing rounded up: with 10 steps and 4 bins, bin 1 starts at
// offset (10 + 3) / 4 = 3. Passing the bin count itself gives the end of the gate. Needs a nonzero
// bin count, as it divides by it.
std::uint32_t PhotonSums::CubeBinStart(std::size_t b) const {
  // The first step s with (s - low) * bins / width >= b.
  const std::uint64_t offset = (std::uint64_t{b} * gateWidth_ + cubeBins_ - 1) / cubeBins_;
  return gateLow_ + static_cast<std::uint32_t>(offset);
}

}  // namespace rastelo
