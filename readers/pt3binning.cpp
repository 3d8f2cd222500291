#include "readers/pt3binning.h"

#include <algorithm>
#include <cmath>

#include "readers/pt3records.h"

namespace rastelo::pt3 {

LineBinner::LineBinner(const ScanGeometry& geometry, std::uint64_t line, std::int64_t startSync,
                       long double lineStart, std::int64_t endSync, long double lineTime,
                       std::int32_t* row, std::int32_t rowIndex, PhotonSums::Feed* feed)
    : geometry_(geometry), startSync_(startSync), lineStart_(lineStart), feed_(feed) {
  const long double pixXReal = static_cast<long double>(geometry.pixXReal);
  if (line == 1) {
    // The first line has no previous turn-around: its window opens at the
    // start of the measurement.
    intReal_ = geometry.tStopTo * lineTime / pixXReal;
    start_ = 0;
  } else {
    intReal_ =
        (static_cast<long double>(geometry.tStopTo) - geometry.tStartTo) * lineTime / pixXReal;
    start_ = geometry.tStartTo * lineTime;
  }
  ende_ = geometry.tStopTo * lineTime;
  // A bidirectional scan runs backwards on even lines: column X of the
  // time axis is image column PixX + 1 - X.
  const bool mirror = geometry.mirrorEvenLines && line % 2 == 0;
  std::uint32_t* counts = reinterpret_cast<std::uint32_t*>(row);
  first_ = mirror ? counts + geometry.pixX - 1 : counts;
  direction_ = mirror ? -1 : 1;
  firstColumn_ = mirror ? geometry.pixX - 1 : 0;
  if (feed_) feed_->Line(rowIndex);
  PrepareFastPath(startSync, endSync);
}

void LineBinner::Add(const std::uint32_t* records, std::size_t count, std::int64_t& overflow) {
  if (!fast_) return AddExact(records, count, overflow);
  // Sync count relative to the line start, less the 16 counter bits;
  // a whole number far below 2^53, so exact in double.
  double base = static_cast<double>(overflow - startSync_);
  std::size_t done = 0;
#if RASTELO_WITH_AVX2
  // A PT3 channel has 4 bits; the runs need every one to pass.
  if (photons::HasAvx2())
    done = feed_ && feed_->RunTerms() && feed_->TakesEvery(0xFFFF)
               ? AddFourAtATime<true>(records, count, overflow, base)
               : AddFourAtATime<false>(records, count, overflow, base);
#endif
  for (std::size_t i = done; i < count; ++i) AddRecord(records[i], overflow, base);
}

void LineBinner::AddRecord(std::uint32_t record, std::int64_t& overflow, double& base) {
  if (Channel(record) == kSpecialChannel) {
    overflow += kT3WrapAround;
    base += kT3WrapAround;
  } else {
    AddPhoton(record, overflow, base);
  }
}

void LineBinner::AddPhoton(std::uint32_t record, std::int64_t overflow, double base) {
  const double syncs = static_cast<double>(NumSync(record)) + base;
  const double bins = static_cast<double>(DTime(record));
  const double q = syncs * syncQuotient_ + bins * binQuotient_ - startQuotient_;
  if (q >= countLow_ && q < countHigh_) {
    // Inside the window and the image columns; the bin is certain unless
    // q lies within the margin of a border.
    const auto bin = static_cast<std::int64_t>(q);
    const double fraction = q - static_cast<double>(bin);
    if (fraction > margin_ && fraction < 1 - margin_)
      return Count(static_cast<std::uint64_t>(bin - geometry_.columnOffset), record);
  } else if (q < skipLow_ || q > skipHigh_) {
    return;  // certainly before the window or the first column, or after
  }
  AddExact(NumSync(record) + overflow, record);
}

#if RASTELO_WITH_AVX2

// AddPhoton for four records at a time, with the same operations in the
// same order, so the results are the same bits. Groups holding an
// overflow, or a photon that is neither certainly counted nor certainly
// dropped, go record by record. Returns how many records were done.
template <bool kRuns>
__attribute__((target("avx2"))) std::size_t LineBinner::AddFourAtATime(const std::uint32_t* records,
                                                                       std::size_t count,
                                                                       std::int64_t& overflow,
                                                                       double& base) {
  if constexpr (kRuns) {
    if (feed_->HasCube()) {
      photons::ColumnRun<true> run(*feed_);
      const std::size_t done = FourAtATime(records, count, overflow, base, run);
      run.Close();
      return done;
    }
    photons::ColumnRun<false> run(*feed_);
    const std::size_t done = FourAtATime(records, count, overflow, base, run);
    run.Close();
    return done;
  } else {
    photons::NoRun run;
    return FourAtATime(records, count, overflow, base, run);
  }
}

template <typename Run>
__attribute__((target("avx2"), always_inline)) inline std::size_t LineBinner::FourAtATime(
    const std::uint32_t* records, std::size_t count, std::int64_t& overflow, double& base,
    Run& run) {
  const __m256d syncQuotient = _mm256_set1_pd(syncQuotient_);
  const __m256d binQuotient = _mm256_set1_pd(binQuotient_);
  const __m256d startQuotient = _mm256_set1_pd(startQuotient_);
  const __m256d countLow = _mm256_set1_pd(countLow_);
  const __m256d countHigh = _mm256_set1_pd(countHigh_);
  const __m256d skipLow = _mm256_set1_pd(skipLow_);
  const __m256d skipHigh = _mm256_set1_pd(skipHigh_);
  const __m256d fractionLow = _mm256_set1_pd(margin_);
  const __m256d fractionHigh = _mm256_set1_pd(1 - margin_);
  const __m128i special = _mm_set1_epi32(kSpecialChannel);
  const __m128i syncBits = _mm_set1_epi32(0xFFFF);
  const __m128i binBits = _mm_set1_epi32(0xFFF);
  // Certain bins lie in [offset, offset + PixX), so cell numbers fit 32
  // bits; a mirrored line negates them (x ^ -1) + 1.
  const __m128i offset = _mm_set1_epi32(static_cast<std::int32_t>(geometry_.columnOffset));
  const __m128i negate = _mm_set1_epi32(direction_ < 0 ? -1 : 0);
  std::uint32_t* const first = first_;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(records + i));
    const __m256d syncs =
        _mm256_add_pd(_mm256_cvtepi32_pd(_mm_and_si128(r, syncBits)), _mm256_set1_pd(base));
    const __m128i steps = _mm_and_si128(_mm_srli_epi32(r, 16), binBits);
    const __m256d bins = _mm256_cvtepi32_pd(steps);
    const __m256d q = _mm256_sub_pd(
        _mm256_add_pd(_mm256_mul_pd(syncs, syncQuotient), _mm256_mul_pd(bins, binQuotient)),
        startQuotient);
    // Beyond the 32-bit range the conversion gives INT_MIN, whose
    // fraction fails the test below.
    const __m128i bin = _mm256_cvttpd_epi32(q);
    const __m256d fraction = _mm256_sub_pd(q, _mm256_cvtepi32_pd(bin));
    const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(q, countLow, _CMP_GE_OQ),
                                         _mm256_cmp_pd(q, countHigh, _CMP_LT_OQ));
    const __m256d certain =
        _mm256_and_pd(inside, _mm256_and_pd(_mm256_cmp_pd(fraction, fractionLow, _CMP_GT_OQ),
                                            _mm256_cmp_pd(fraction, fractionHigh, _CMP_LT_OQ)));
    const __m256d dropped =
        _mm256_or_pd(_mm256_cmp_pd(q, skipLow, _CMP_LT_OQ), _mm256_cmp_pd(q, skipHigh, _CMP_GT_OQ));
    const int counted = _mm256_movemask_pd(certain);
    const bool hasSpecial = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(r, 28), special)) != 0;
    if (hasSpecial || (counted | _mm256_movemask_pd(dropped)) != 0xF) {
      for (std::size_t k = i; k < i + 4; ++k) AddRecord(records[k], overflow, base);
      continue;
    }
    const __m128i x = _mm_sub_epi32(bin, offset);
    const __m128i cells = _mm_sub_epi32(_mm_xor_si128(x, negate), negate);
    alignas(16) std::int32_t cell[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(cell), cells);
    if (counted == 0xF) {      // the common case: four photons in the image
      bool oneColumn = false;  // and mostly in one column
      if constexpr (Run::kSums)
        oneColumn =
            _mm_movemask_epi8(_mm_cmpeq_epi32(cells, _mm_shuffle_epi32(cells, 0))) == 0xFFFF;
      if (oneColumn) {
        first[cell[0]] += 4;
        if (run.Add(firstColumn_ + cell[0], steps)) continue;
      } else {
        ++first[cell[0]];
        ++first[cell[1]];
        ++first[cell[2]];
        ++first[cell[3]];
      }
    } else {
      for (int lane = 0; lane < 4; ++lane)
        if ((counted >> lane) & 1) ++first[cell[lane]];
    }
    if (feed_)
      for (int lane = 0; lane < 4; ++lane)
        if ((counted >> lane) & 1) {
          const std::uint32_t record = records[i + lane];
          feed_->Add(firstColumn_ + cell[lane], DTime(record), Channel(record));
        }
  }
  return i;
}
#endif

void LineBinner::AddExact(const std::uint32_t* records, std::size_t count, std::int64_t& overflow) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t record = records[i];
    if (Channel(record) == kSpecialChannel)
      overflow += kT3WrapAround;
    else
      AddExact(NumSync(record) + overflow, record);
  }
}

void LineBinner::AddExact(std::int64_t sync, std::uint32_t record) {
  const std::uint32_t dtime = DTime(record);
  const long double trueTime = static_cast<long double>(sync) * geometry_.syncPeriod +
                               static_cast<long double>(dtime) * geometry_.resolution;
  const long double t = trueTime - lineStart_;
  if (!(start_ < t && t < ende_)) return;
  const long double quotient = (t - start_) / intReal_;
  // Inside the window the quotient stays below PixXReal; the test only
  // keeps the conversion defined whatever happens.
  if (!(quotient < 0x1p62L)) return;
  const std::int64_t x = static_cast<std::int64_t>(quotient) - geometry_.columnOffset;
  if (x >= 0 && x < geometry_.pixX) Count(static_cast<std::uint64_t>(x), record);
}

// x counts from 0 along the time axis of the line. The counts are kept
// unsigned: no pixel can get more than the 2^32 - 1 records of a file.
void LineBinner::Count(std::uint64_t x, std::uint32_t record) {
  const std::int64_t cell = direction_ * static_cast<std::int64_t>(x);
  ++first_[cell];
  if (feed_) feed_->Add(firstColumn_ + cell, DTime(record), Channel(record));
}

// The bound on |q' - q| (u, v: unit roundoff of extended and double
// precision; W_abs = (N_max + 65536) SyncPeriod + 4095 |Resolution| bounds
// the absolute times, W_rel = (|N1 - N0| + 65536) SyncPeriod + 4095
// |Resolution| the times within the line, as a line's photons lie within
// one counter period of its markers):
// - the extended t carries four roundings of values below W_abs, and q
//   two more of a value below span = (W_rel + |Start| + |Ende|) / IntReal:
//   together below 5 u W_abs / IntReal + 3 u span;
// - q' carries the roundings of the three quotients (u + v each), of the
//   two products, the sum and the difference: below 6 v span.
// The margin is four times their sum, and the thresholds keep twice the
// margin from the values they stand for, which also covers their own
// rounding to double. Photons within the margins only cost the extended
// path.
void LineBinner::PrepareFastPath(std::int64_t startSync, std::int64_t endSync) {
  if (Empty()) return;
  constexpr long double u = 0x1p-64L;
  constexpr long double v = 0x1p-53L;
  const long double sp = geometry_.syncPeriod;
  const long double arrival = 4095 * std::fabs(static_cast<long double>(geometry_.resolution));
  const long double wAbs =
      (static_cast<long double>(std::max(startSync, endSync)) + kT3WrapAround) * sp + arrival;
  const long double wRel =
      (std::fabs(static_cast<long double>(endSync - startSync)) + kT3WrapAround) * sp + arrival;
  const long double span = (wRel + std::fabs(start_) + std::fabs(ende_)) / intReal_;
  const long double margin = 4 * ((8 * u * wAbs) / intReal_ + 8 * v * span);
  // Quotients at or beyond (Ende - Start) / IntReal, computed as here,
  // belong to times at or beyond Ende, and below it to times below Ende.
  const long double endeQuotient = (ende_ - start_) / intReal_;
  const long double firstBin = std::max<long double>(geometry_.columnOffset, 0);
  const long double pastLastBin = static_cast<long double>(geometry_.columnOffset) + geometry_.pixX;

  syncQuotient_ = static_cast<double>(sp / intReal_);
  binQuotient_ = static_cast<double>(geometry_.resolution / intReal_);
  startQuotient_ = static_cast<double>(start_ / intReal_);
  margin_ = static_cast<double>(margin);
  countLow_ = static_cast<double>(firstBin);
  countHigh_ = static_cast<double>(std::min(pastLastBin, endeQuotient - 2 * margin));
  skipLow_ = static_cast<double>(firstBin - 2 * margin);
  skipHigh_ = static_cast<double>(std::min(pastLastBin, endeQuotient) + 2 * margin);
  fast_ = margin < 1e-3L && span < 0x1p40L && std::isfinite(syncQuotient_) &&
          std::isfinite(binQuotient_) && std::isfinite(startQuotient_) &&
          std::isfinite(countHigh_) && std::isfinite(skipHigh_);
}

}  // namespace rastelo::pt3
