#pragma once
// Per-pixel sums of photon arrival times, filled while a time-tagged photon
// file is decoded, so that lifetime images take memory per pixel (not per
// pixel and arrival-time step) and the file is read once.
//
// The contract between a decoder of photon records (PT3 today, PTU T3 next)
// and the sums:
//  1. The caller makes a PhotonSums with its LifetimeOptions and hands it to
//     the reader (LoadHooks::photons). The reader calls Begin(layout) once
//     its header is checked, before any record is decoded; Begin allocates
//     everything and throws (MemoryError, or Error for options the file
//     cannot meet) before the reader has spent time on the records.
//  2. Each thread that decodes takes its own Feed (MakeFeed()). For every
//     photon the reader counts in its count image, and only for those, the
//     thread calls feed.Line(row) once per image row it moves to and then
//     feed.Add(column, dtime, channel): row and column count from 0 as the
//     count image stores them (row 0 first in the buffer), dtime is the
//     record's arrival-time step after the sync pulse (below layout.steps,
//     at most 2^24) and channel the record's routing channel (below 64). Feeds of threads
//     running at once must write distinct image rows.
//  3. When its thread is done, each feed is handed back with Merge(feed), in
//     any order: the sums are whole numbers (the phasor terms in fixed
//     point), so the result does not depend on the threads or their order.
//  4. The reader fails as it fails without the sums; the caller then drops
//     them. After a successful read the sums hold exactly the photons of the
//     count image that pass the options' channels and gate.
//
// Add is inline and only stores the photon in a batch, so that the count
// image's decoder stays near memory speed with the sums on; without sums the
// decoder pays one test per group of photons.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "processing/zeroedmemory.h"

namespace rastelo {

// What the user asks of the lifetime images.
struct LifetimeOptions {
  // Channels whose photons count (bit c: routing channel c); all by default.
  std::uint64_t channels = ~std::uint64_t{0};
  // The arrival-time window in ns, [gateFrom, gateTo); the whole sync
  // period by default (gateTo <= gateFrom).
  double gateFrom = 0;
  double gateTo = 0;
  // Harmonics of the sync frequency at which phasors are summed, 1 to 64.
  std::vector<int> harmonics{1};
  // The per-pixel decay cube: 0 for none, otherwise its time bins over the
  // gate, and the largest cube allowed.
  int cubeBins = 0;
  std::uint64_t cubeBudget = std::uint64_t{1} << 30;  // bytes
  // Pixels summed into one in each direction by the lifetime images and the
  // cube (1: none).
  int binning = 1;
};

// What a reader knows of its file once the header is read.
struct PhotonLayout {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::uint32_t steps = 0;  // arrival-time steps a record can hold (4096 in PT3)
  double resolution = 0;    // ns per step
  double syncPeriod = 0;    // ns
};

class PhotonSums {
 public:
  // The phasor terms are summed as whole numbers in units of 2^-kPhasorBits.
  static constexpr int kPhasorBits = 30;

  explicit PhotonSums(LifetimeOptions options = {});

  // Sizes everything for `layout`; see the contract above. Throws
  // MemoryError when the cube would exceed the budget or memory, Error when
  // the gate holds no step of the file.
  void Begin(const PhotonLayout& layout);

  class Feed {
   public:
    // Photons are kept in a batch and summed a batch at a time, in a loop
    // that keeps the open pixel's sums in registers: consecutive photons
    // mostly fall into one pixel, whose sums in memory would otherwise make
    // a chain of loads and stores.
    void Line(std::int32_t row) {
      Drain();
      const auto binnedRow = static_cast<std::size_t>(row / binning_);
      pixelRow_ = sums_->pixels_.data() + binnedRow * binnedColumns_ * stride_;
      cubeRow_ = sums_->cube_.empty()
                     ? nullptr
                     : sums_->cube_.data() + binnedRow * binnedColumns_ * cubeBins_;
    }
    void Add(std::int64_t column, std::uint32_t dtime, std::uint32_t channel) {
      batch_[batched_] = static_cast<std::uint64_t>(column) << 32 | (channel & 63) << 24 | dtime;
      if (++batched_ == kBatch) Drain();
    }
    // Sums the photons of the batch (Line and Merge do).
    void Drain();

    // For a decoder that sums runs of photons of one image column itself
    // (in registers, several photons at a time) instead of calling Add for
    // each. RunTerms() is the table of what each step adds to a pixel's
    // sums, four 32-bit numbers a step: its cos and sin terms, the step
    // itself and 1 (the photon) inside the gate, zeros outside, when the
    // sums have one harmonic; else it is null and runs cannot be summed.
    // A run may hold only photons whose channels pass: TakesEvery(bits)
    // tells whether every channel of `bits` (bit c: channel c) does. A step
    // d passes the gate when d - GateLow() < GateWidth() (unsigned); a run
    // may hold photons outside it, unless the feed HasCube(). Each photon
    // of a run goes to RunDecays(column).Add(d) (which Merge leaves out
    // outside the gate); the run's totals go to AddRun once. Runs, Add and
    // Drain may be mixed in any order: all are sums.
    const std::int32_t* RunTerms() const { return runTerms_; }
    bool TakesEvery(std::uint64_t bits) const { return (channels_ & bits) == bits; }
    std::uint32_t GateLow() const { return gateLow_; }
    std::uint32_t GateWidth() const { return gateWidth_; }
    void AddRun(std::int64_t column, std::int64_t photons, std::int64_t steps, std::int64_t cos,
                std::int64_t sin) {
      std::int64_t* p = pixelRow_ + binColumn_[column] * stride_;
      p[0] += photons;
      p[1] += steps;
      p[2] += cos;
      p[3] += sin;
    }
    // The whole-file decay and the open column's cube bins.
    class Decays {
     public:
      // kCube: HasCube(), known where the photons are counted rather than
      // tested for each.
      template <bool kCube>
      void Add(std::uint32_t step) {
        ++decay_[step];
        if constexpr (kCube) ++cube_[cubeBin_[step]];
      }

     private:
      friend class Feed;
      std::uint32_t* decay_;
      std::uint32_t* cube_;
      const std::uint32_t* cubeBin_;
    };
    bool HasCube() const { return cubeRow_ != nullptr; }
    // Asks the processor to fetch the cube bins of a column whose photons
    // will come soon (a pixel's photons come together, in a random order
    // of their bins).
    void PrefetchCube(std::int64_t column) const {
      if (!cubeRow_ || column < 0 || column >= columns_) return;
      const auto* bins = reinterpret_cast<const char*>(cubeRow_ + binColumn_[column] * cubeBins_);
      for (std::size_t byte = 0; byte < cubeBins_ * sizeof(std::uint32_t); byte += 64)
        __builtin_prefetch(bins + byte, 1);
    }
    Decays RunDecays(std::int64_t column) {
      Decays decays;
      decays.decay_ = decay_.data();
      decays.cube_ = cubeRow_ ? cubeRow_ + binColumn_[column] * cubeBins_ : nullptr;
      decays.cubeBin_ = cubeBin_;
      return decays;
    }

   private:
    friend class PhotonSums;
    static constexpr std::size_t kBatch = 1024;
    template <bool kOneHarmonic>
    void DrainBatch();

    PhotonSums* sums_ = nullptr;
    std::int64_t* pixelRow_ = nullptr;
    std::uint32_t* cubeRow_ = nullptr;
    std::vector<std::uint32_t> decay_;
    std::vector<std::uint64_t> batch_;
    std::size_t batched_ = 0;
    const std::int32_t* terms_ = nullptr;
    const std::int32_t* runTerms_ = nullptr;
    const std::uint32_t* binColumn_ = nullptr;
    const std::uint32_t* cubeBin_ = nullptr;
    std::size_t stride_ = 0;
    std::size_t phasorTerms_ = 0;
    std::size_t binnedColumns_ = 0;
    std::int64_t columns_ = 0;  // of the image
    std::size_t cubeBins_ = 0;
    std::uint64_t channels_ = 0;
    std::uint32_t gateLow_ = 0;
    std::uint32_t gateWidth_ = 0;
    std::int32_t binning_ = 1;
  };

  // A feed for one decoding thread (after Begin).
  Feed MakeFeed();
  // Sums what is left of a finished feed's batch and adds its whole-file
  // decay.
  void Merge(Feed& feed);

  const LifetimeOptions& Options() const { return options_; }
  const PhotonLayout& Layout() const { return layout_; }
  // The images' size after binning.
  std::int32_t Columns() const { return binnedColumns_; }
  std::int32_t Rows() const { return binnedRows_; }
  // The gate in steps: [GateLow(), GateLow() + GateWidth()).
  std::uint32_t GateLow() const { return gateLow_; }
  std::uint32_t GateWidth() const { return gateWidth_; }

  // Per pixel of the binned image, row 0 first: photons, the sum of their
  // steps, and per harmonic (in the options' order) the sums of cos and sin
  // in units of 2^-kPhasorBits.
  std::uint64_t Count(std::size_t pixel) const {
    return static_cast<std::uint64_t>(pixels_[pixel * stride_]);
  }
  std::uint64_t StepSum(std::size_t pixel) const {
    return static_cast<std::uint64_t>(pixels_[pixel * stride_ + 1]);
  }
  std::int64_t CosSum(std::size_t pixel, std::size_t harmonic) const {
    return pixels_[pixel * stride_ + 2 + 2 * harmonic];
  }
  std::int64_t SinSum(std::size_t pixel, std::size_t harmonic) const {
    return pixels_[pixel * stride_ + 3 + 2 * harmonic];
  }
  // The phasor term of one step, as summed.
  std::int64_t CosTerm(std::uint32_t step, std::size_t harmonic) const {
    return terms_[step * 2 * options_.harmonics.size() + 2 * harmonic];
  }

  // Photons per arrival-time step over the whole image (layout.steps
  // entries; zero outside the gate).
  const std::vector<std::uint64_t>& Decay() const { return decay_; }

  // The decay cube, Rows() x Columns() x CubeBins() counts, time fastest;
  // empty without one. Cube bin b covers the steps s of the gate with
  // (s - GateLow()) * CubeBins() / GateWidth() == b.
  using CubeCounts = std::vector<std::uint32_t, ZeroedAllocator<std::uint32_t>>;
  const CubeCounts& Cube() const { return cube_; }
  CubeCounts& Cube() { return cube_; }
  std::size_t CubeBins() const { return cube_.empty() ? 0 : cubeBins_; }
  // The first step of cube bin b.
  std::uint32_t CubeBinStart(std::size_t b) const;

 private:
  LifetimeOptions options_;
  PhotonLayout layout_;
  std::int32_t binnedColumns_ = 0;
  std::int32_t binnedRows_ = 0;
  std::size_t stride_ = 0;
  std::uint32_t gateLow_ = 0;
  std::uint32_t gateWidth_ = 0;
  std::size_t cubeBins_ = 0;
  std::vector<std::int64_t, ZeroedAllocator<std::int64_t>> pixels_;
  std::vector<std::int32_t> terms_;     // cos and sin of each step, per harmonic
  std::vector<std::int32_t> runTerms_;  // see Feed::RunTerms
  std::vector<std::uint32_t> binColumn_;
  std::vector<std::uint32_t> cubeBin_;
  std::vector<std::uint64_t> decay_;
  CubeCounts cube_;
};

}  // namespace rastelo
