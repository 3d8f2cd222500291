// PT3 files of scanning acquisitions: five fixed headers, then a stream of
// 32-bit T3 event records (photons, sync-counter overflows and the line
// markers of the scanner). The photons of a scan line can only be given a
// column once the line's closing marker tells how long the line took, so the
// records of the current line are kept (compactly, as the raw records) and
// binned at its marker.
//
// Times follow the instrument software's 80-bit extended arithmetic
// (`long double` here), because a photon close to a pixel border must land
// on the same side as there. Most photons are far from any border; they are
// binned in double precision with a proven error bound, and only the few
// within that bound of a border or of the window ends are recomputed in
// extended precision.

#include "readers/loadpt3.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Four photons at a time where the processor has AVX2 (chosen at run time).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PT3_WITH_AVX2 1
#include <immintrin.h>
#else
#define PT3_WITH_AVX2 0
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/errors.h"
#include "heightmap/inputfile.h"

namespace rastelo {

namespace {

// Byte offsets of the header chain: TTxtHdr, TBinHdr, TBoardHdr, T_TTTRHdr
// and the imaging header T_Special, then the event records.
constexpr std::size_t kTxtHdrEnd = 328;
constexpr std::size_t kBinHdrEnd = 536;
constexpr std::size_t kBoardHdrEnd = 692;
constexpr std::size_t kTTTRHdrEnd = 728;
constexpr std::size_t kSpecialHdrEnd = 788;
constexpr std::uint64_t kRecordsOffset = kSpecialHdrEnd;

constexpr std::int32_t kMeasModeT3 = 3;
constexpr std::int64_t kT3WrapAround = 65536;
constexpr unsigned kSpecialChannel = 15;

// A count image of 2^26 pixels (8192 x 8192) already takes 256 MiB; scanning
// acquisitions stay far below that, so a larger PixX x PixY comes from a
// damaged header, and accepting it would only let a few bytes of header
// demand gigabytes of memory.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 26;
// Pixels per full line, acceleration zones included: at least one, and at
// most 2^31, which keeps the bin numbers of a line far inside the range that
// the binning below computes exactly.
constexpr std::int64_t kMaxPixXReal = std::int64_t{1} << 31;

// Records are read in blocks of 1 MiB. The records of one scan line are
// kept in memory up to 16 MiB; a longer line is read a second time from the
// file when its marker arrives, so memory stays bounded for any file.
constexpr std::size_t kBlockRecords = std::size_t{1} << 18;
constexpr std::size_t kLineBufferRecords = std::size_t{1} << 22;

// The header fields the reader uses.
struct Pt3Header {
  float resolution = 0;  // ns per arrival-time bin
  std::int32_t cntRate0 = 0;
  std::uint32_t records = 0;
  std::int32_t dimensions = 0;
  std::int32_t acceleration = 0;
  std::int32_t pattern = 0;
  std::int32_t pixX = 0;
  std::int32_t pixY = 0;
  float pixResol = 0;  // micrometres
  float tStartTo = 0;
  float tStopTo = 0;
};

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  return TrimRight(text);
}

// Reads the header chain up to `end`; false when the file ends before.
bool ReadHeaderPart(InputFile& file, std::array<unsigned char, kSpecialHdrEnd>& bytes,
                    std::size_t end) {
  const std::size_t begin = file.Position();
  return file.ReadSome(bytes.data() + begin, end - begin) == end - begin;
}

// The header chain, read header by header as the instrument software does.
// Nullopt when the file is not a PicoHarp 300 T3 file with an imaging header.
std::optional<Pt3Header> ReadHeaders(InputFile& file) {
  std::array<unsigned char, kSpecialHdrEnd> bytes{};
  auto chars = [&](std::size_t offset, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset, size);
  };
  auto int32 = [&](std::size_t offset) { return LoadLE<std::int32_t>(bytes.data() + offset); };
  auto float32 = [&](std::size_t offset) { return LoadLE<float>(bytes.data() + offset); };

  if (!ReadHeaderPart(file, bytes, kTxtHdrEnd)) return std::nullopt;
  if (Trim(chars(0, 16)) != "PicoHarp 300" || TrimRight(chars(16, 6)) != "2.0") return std::nullopt;
  if (!ReadHeaderPart(file, bytes, kBinHdrEnd) || int32(348) != kMeasModeT3) return std::nullopt;
  if (!ReadHeaderPart(file, bytes, kBoardHdrEnd)) return std::nullopt;
  if (!ReadHeaderPart(file, bytes, kTTTRHdrEnd)) return std::nullopt;
  if (!ReadHeaderPart(file, bytes, kSpecialHdrEnd) || int32(732) != 1) return std::nullopt;

  Pt3Header header;
  header.resolution = float32(584);
  header.cntRate0 = int32(704);
  header.records = LoadLE<std::uint32_t>(bytes.data() + 720);
  header.dimensions = int32(728);
  header.acceleration = int32(740);
  header.pattern = int32(744);
  header.pixX = int32(760);
  header.pixY = int32(764);
  header.pixResol = float32(768);
  header.tStartTo = float32(772);
  header.tStopTo = float32(776);
  return header;
}

// What every scan line of the file shares.
struct ScanGeometry {
  long double syncPeriod = 0;  // ns
  float resolution = 0;        // ns per arrival-time bin
  float tStartTo = 0;
  float tStopTo = 0;
  std::int64_t pixX = 0;
  std::int64_t pixY = 0;
  std::int64_t pixXReal = 0;      // pixels per full line, both acceleration zones included
  std::int64_t columnOffset = 0;  // pixels of one acceleration zone
  bool mirrorEvenLines = false;   // bidirectional scan: even lines run backwards
};

// The geometry of a header, or nullopt when its values leave nothing
// sensible to compute: no sync rate, no pixels, an empty or undefined active
// window, a line without pixels, or more pixels than any scan has.
std::optional<ScanGeometry> Geometry(const Pt3Header& header) {
  if (header.cntRate0 <= 0 || header.pixX < 1 || header.pixY < 1) return std::nullopt;
  if (std::int64_t{header.pixX} * header.pixY > kMaxPixels) return std::nullopt;
  for (float value : {header.resolution, header.pixResol, header.tStartTo, header.tStopTo})
    if (!std::isfinite(value)) return std::nullopt;
  if (!(header.tStopTo > header.tStartTo)) return std::nullopt;

  ScanGeometry geometry;
  geometry.syncPeriod = 1e9L / static_cast<long double>(header.cntRate0);
  geometry.resolution = header.resolution;
  geometry.tStartTo = header.tStartTo;
  geometry.tStopTo = header.tStopTo;
  geometry.pixX = header.pixX;
  geometry.pixY = header.pixY;
  // |Acceleration| < 2^31 and PixX <= 2^26 keep both products far inside
  // the 64-bit range, so the truncations are defined.
  const long double zone = static_cast<long double>(header.acceleration) / 100 * header.pixX;
  geometry.pixXReal = header.pixX + static_cast<std::int64_t>(zone * 2);
  geometry.columnOffset = static_cast<std::int64_t>(zone);
  if (geometry.pixXReal < 1 || geometry.pixXReal > kMaxPixXReal) return std::nullopt;
  geometry.mirrorEvenLines = header.pattern != 0 && header.dimensions == 3;
  return geometry;
}

// PixX (or PixY) x PixResol in nanometres, rounded half to even, e.g.
// "12800 nm". The product of a 26-bit integer, a float and 1000 is exact in
// extended precision, so the halves are real halves.
std::string AmplitudeText(std::int32_t pixels, float pixResol) {
  long double nanometres = std::nearbyint(static_cast<long double>(pixels) * pixResol * 1000);
  if (nanometres == 0) nanometres = 0;  // no "-0"
  char text[96];
  std::snprintf(text, sizeof text, "%.0Lf nm", nanometres);
  return text;
}

// "illegal channel" lines for the standard output, written in batches. The
// reports of the line still open are held back until its marker, for the
// case that another decoder covers that line (see DecodeInTwoParts).
class IllegalChannelReport {
 public:
  IllegalChannelReport() = default;
  IllegalChannelReport(const IllegalChannelReport&) = delete;
  IllegalChannelReport& operator=(const IllegalChannelReport&) = delete;
  ~IllegalChannelReport() { Write(); }

  void Add() { ++open_; }

  // A marker: the reports of the line it ends are final.
  void Confirm() {
    confirmed_ += open_;
    open_ = 0;
    if (confirmed_ >= kBatch) Write();
  }

  // The end of the records: the reports of the open line are written too,
  // unless another decoder covers that line (reportOpenLine false).
  void Finish(bool reportOpenLine) {
    if (reportOpenLine) Confirm();
    open_ = 0;
    Write();
  }

 private:
  void Write() {
    static const std::string kLines = [] {
      std::string lines;
      for (std::size_t i = 0; i < kBatch; ++i) lines += kLine;
      return lines;
    }();
    while (confirmed_ > 0) {
      const std::uint64_t now = std::min<std::uint64_t>(confirmed_, kBatch);
      std::fwrite(kLines.data(), kLine.size(), now, stdout);
      confirmed_ -= now;
    }
  }

  static constexpr std::string_view kLine = "illegal channel\n";
  static constexpr std::size_t kBatch = 4096;
  std::uint64_t open_ = 0;
  std::uint64_t confirmed_ = 0;
};

// Bins the photons of one finished scan line into its image row.
//
// The exact column of a photon with sync count N (overflows included) and
// arrival bin D is, in extended precision,
//   t = (N * SyncPeriod + D * Resolution) - LineStart,
//   q = (t - Start) / IntReal,
// counted when Start < t < Ende, in column trunc(q) - offset + 1.
// The fast path computes q in double from the line-relative count N - N0 as
//   q' = (N - N0) * (SyncPeriod / IntReal) + D * (Resolution / IntReal)
//        - Start / IntReal,
// which differs from the extended q by less than `margin_` (see
// PrepareFastPath). So when q' is farther than that from every integer,
// trunc(q') is the exact bin, and q' > margin_ also means t > Start; q'
// below `countHigh_` means t < Ende and a column inside the image. Photons
// certainly outside are dropped; the few that cannot be decided so take
// the extended-precision path.
class LineBinner {
 public:
  LineBinner(const ScanGeometry& geometry, std::uint64_t line, std::int64_t startSync,
             long double lineStart, std::int64_t endSync, long double lineTime, std::int32_t* row)
      : geometry_(geometry), startSync_(startSync), lineStart_(lineStart) {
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
    PrepareFastPath(startSync, endSync);
  }

  // True when no photon of the line can be counted (a line of zero or
  // negative length leaves an empty window).
  bool Empty() const { return !(start_ < ende_ && intReal_ > 0); }

  // Bins the photons among `records`, all of this line; the only special
  // records inside a line are overflows.
  void Add(const std::uint32_t* records, std::size_t count, std::int64_t& overflow) {
    if (!fast_) return AddExact(records, count, overflow);
    // Sync count relative to the line start, less the 16 counter bits;
    // a whole number far below 2^53, so exact in double.
    double base = static_cast<double>(overflow - startSync_);
    std::size_t done = 0;
#if PT3_WITH_AVX2
    if (HasAvx2()) done = AddFourAtATime(records, count, overflow, base);
#endif
    for (std::size_t i = done; i < count; ++i) AddRecord(records[i], overflow, base);
  }

 private:
  void AddRecord(std::uint32_t record, std::int64_t& overflow, double& base) {
    if ((record >> 28) == kSpecialChannel) {
      overflow += kT3WrapAround;
      base += kT3WrapAround;
    } else {
      AddPhoton(record, overflow, base);
    }
  }

  void AddPhoton(std::uint32_t record, std::int64_t overflow, double base) {
    const double syncs = static_cast<double>(record & 0xFFFF) + base;
    const double bins = static_cast<double>((record >> 16) & 0xFFF);
    const double q = syncs * syncQuotient_ + bins * binQuotient_ - startQuotient_;
    if (q >= countLow_ && q < countHigh_) {
      // Inside the window and the image columns; the bin is certain unless
      // q lies within the margin of a border.
      const auto bin = static_cast<std::int64_t>(q);
      const double fraction = q - static_cast<double>(bin);
      if (fraction > margin_ && fraction < 1 - margin_)
        return Count(static_cast<std::uint64_t>(bin - geometry_.columnOffset));
    } else if (q < skipLow_ || q > skipHigh_) {
      return;  // certainly before the window or the first column, or after
    }
    AddExact(static_cast<std::int64_t>(record & 0xFFFF) + overflow, (record >> 16) & 0xFFF);
  }

#if PT3_WITH_AVX2
  static bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
  }

  // AddPhoton for four records at a time, with the same operations in the
  // same order, so the results are the same bits. Groups holding an
  // overflow, or a photon that is neither certainly counted nor certainly
  // dropped, go record by record. Returns how many records were done.
  __attribute__((target("avx2"))) std::size_t AddFourAtATime(const std::uint32_t* records,
                                                             std::size_t count,
                                                             std::int64_t& overflow, double& base) {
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
      const __m256d bins = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(r, 16), binBits));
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
      const __m256d dropped = _mm256_or_pd(_mm256_cmp_pd(q, skipLow, _CMP_LT_OQ),
                                           _mm256_cmp_pd(q, skipHigh, _CMP_GT_OQ));
      const int counted = _mm256_movemask_pd(certain);
      const bool hasSpecial =
          _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(r, 28), special)) != 0;
      if (hasSpecial || (counted | _mm256_movemask_pd(dropped)) != 0xF) {
        for (std::size_t k = i; k < i + 4; ++k) AddRecord(records[k], overflow, base);
        continue;
      }
      const __m128i x = _mm_sub_epi32(bin, offset);
      alignas(16) std::int32_t cell[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(cell),
                      _mm_sub_epi32(_mm_xor_si128(x, negate), negate));
      if (counted == 0xF) {  // the common case: four photons in the image
        ++first[cell[0]];
        ++first[cell[1]];
        ++first[cell[2]];
        ++first[cell[3]];
      } else {
        for (int lane = 0; lane < 4; ++lane)
          if ((counted >> lane) & 1) ++first[cell[lane]];
      }
    }
    return i;
  }
#endif

  void AddExact(const std::uint32_t* records, std::size_t count, std::int64_t& overflow) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t record = records[i];
      if ((record >> 28) == kSpecialChannel)
        overflow += kT3WrapAround;
      else
        AddExact((record & 0xFFFF) + overflow, (record >> 16) & 0xFFF);
    }
  }

  void AddExact(std::int64_t sync, std::uint32_t dtime) {
    const long double trueTime = static_cast<long double>(sync) * geometry_.syncPeriod +
                                 static_cast<long double>(dtime) * geometry_.resolution;
    const long double t = trueTime - lineStart_;
    if (!(start_ < t && t < ende_)) return;
    const long double quotient = (t - start_) / intReal_;
    // Inside the window the quotient stays below PixXReal; the test only
    // keeps the conversion defined whatever happens.
    if (!(quotient < 0x1p62L)) return;
    const std::int64_t x = static_cast<std::int64_t>(quotient) - geometry_.columnOffset;
    if (x >= 0 && x < geometry_.pixX) Count(static_cast<std::uint64_t>(x));
  }

  // x counts from 0 along the time axis of the line. The counts are kept
  // unsigned: no pixel can get more than the 2^32 - 1 records of a file.
  void Count(std::uint64_t x) {
    ++first_[direction_ * static_cast<std::int64_t>(x)];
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
  void PrepareFastPath(std::int64_t startSync, std::int64_t endSync) {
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
    const long double pastLastBin =
        static_cast<long double>(geometry_.columnOffset) + geometry_.pixX;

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

  const ScanGeometry& geometry_;
  std::int64_t startSync_;
  long double lineStart_;
  long double intReal_ = 0;
  long double start_ = 0;
  long double ende_ = 0;
  std::uint32_t* first_ = nullptr;  // the image cell of time-axis column 1
  std::int64_t direction_ = 1;

  bool fast_ = false;
  double syncQuotient_ = 0;   // SyncPeriod / IntReal
  double binQuotient_ = 0;    // Resolution / IntReal
  double startQuotient_ = 0;  // Start / IntReal
  double margin_ = 0;
  // q in [countLow_, countHigh_): inside the window and the image columns.
  // Below skipLow_ or above skipHigh_: certainly not counted.
  double countLow_ = 0;
  double countHigh_ = 0;
  double skipLow_ = 0;
  double skipHigh_ = 0;
};

// The index of the first record in [begin, end) that is not a photon on
// channel 1 to 4, or `end`. Such records are rare (one per line and per
// counter period), so the records are compared sixteen at a time where the
// processor allows it.
std::size_t SkipPhotons(const std::uint32_t* records, std::size_t begin, std::size_t end) {
  std::size_t i = begin;
#if defined(__SSE2__)
  // Photons on channels 1 to 4 are the records 0x10000000 to 0x4FFFFFFF,
  // all positive as signed 32-bit numbers.
  const __m128i lowest = _mm_set1_epi32(0x10000000);
  const __m128i highest = _mm_set1_epi32(0x4FFFFFFF);
  auto others = [&](std::size_t at) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(records + at));
    return _mm_or_si128(_mm_cmplt_epi32(r, lowest), _mm_cmpgt_epi32(r, highest));
  };
  for (; i + 16 <= end; i += 16) {
    const __m128i any = _mm_or_si128(_mm_or_si128(others(i), others(i + 4)),
                                     _mm_or_si128(others(i + 8), others(i + 12)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
#endif
  while (i < end && (records[i] >> 28) - 1 < 4) ++i;
  return i;
}

// Where a decoder starts: at the first record, or just after a marker.
struct DecodeStart {
  std::uint64_t record = 0;  // index of the first record to decode
  std::int64_t overflow = 0;
  std::uint64_t lines = 0;  // markers before it
  std::int64_t lineStartSync = 0;
  long double lineStart = 0;  // ns
};

// Thrown inside a helper thread to end it early.
struct Cancelled {};

void ReadRecords(InputFile& file, std::uint32_t* records, std::size_t count) {
  file.ReadExact(records, count * sizeof(std::uint32_t));
  if constexpr (std::endian::native == std::endian::big)
    for (std::size_t i = 0; i < count; ++i) records[i] = ByteSwap(records[i]);
}

// The record phase: reads the event records in blocks, follows overflows
// and markers, and bins each finished line of the image.
class RecordPhase {
 public:
  RecordPhase(InputFile& file, const ScanGeometry& geometry, TSTPLong& image,
              const DecodeStart& start)
      : file_(file),
        geometry_(geometry),
        image_(image),
        first_(start.record),
        overflow_(start.overflow),
        lines_(start.lines),
        lineStart_(start.lineStart),
        lineStartSync_(start.lineStartSync),
        lineOverflow_(start.overflow),
        lineFirstRecord_(start.record),
        tracking_(start.lines < static_cast<std::uint64_t>(geometry.pixY)) {}

  // Decodes the records up to index `end`. Before record r (counting from
  // 1) is decoded, checkpoint(r) is called if r is a multiple of `step`.
  void Run(std::uint64_t end, std::uint64_t step,
           const std::function<void(std::uint64_t)>& checkpoint) {
    file_.Seek(kRecordsOffset + first_ * sizeof(std::uint32_t));
    std::uint64_t nextCheckpoint = (first_ / step + 1) * step;
    std::vector<std::uint32_t> block(std::min<std::uint64_t>(kBlockRecords, end - first_));
    for (std::uint64_t index = first_; index < end;) {
      const std::size_t count = std::min<std::uint64_t>(kBlockRecords, end - index);
      ReadRecords(file_, block.data(), count);
      lineBegin_ = 0;
      for (std::size_t i = 0; i < count;) {
        if (index + i + 1 == nextCheckpoint) {
          checkpoint(nextCheckpoint);
          nextCheckpoint += step;
        }
        const std::size_t stop = std::min<std::uint64_t>(count, nextCheckpoint - 1 - index);
        Scan(block.data(), i, stop, index);
        i = stop;
      }
      KeepLineRecords(block.data() + lineBegin_, count - lineBegin_);
      index += count;
    }
  }

  // See IllegalChannelReport::Finish.
  void Finish(bool reportOpenLine) { illegal_.Finish(reportOpenLine); }

 private:
  // Looks through records[begin, end) of a block for the few records that
  // are not ordinary photons.
  void Scan(const std::uint32_t* records, std::size_t begin, std::size_t end,
            std::uint64_t blockIndex) {
    for (std::size_t i = begin;; ++i) {
      i = SkipPhotons(records, i, end);
      if (i == end) break;
      const std::uint32_t record = records[i];
      if (record >> 28 != kSpecialChannel) {
        illegal_.Add();  // reported, then counted like any photon
        continue;
      }
      if (((record >> 16) & 0xFFF) == 0) {
        overflow_ += kT3WrapAround;
        continue;
      }
      EndLine(records + lineBegin_, i - lineBegin_, (record & 0xFFFF) + overflow_, blockIndex + i);
      lineBegin_ = i + 1;
    }
  }

  // At the end of a block the records of the line still open are kept for
  // its marker, unless the line is long enough to be read again instead.
  void KeepLineRecords(const std::uint32_t* records, std::size_t count) {
    if (!tracking_ || spilled_) return;
    if (lineRecords_.size() + count > kLineBufferRecords) {
      spilled_ = true;
      lineRecords_.clear();
      return;
    }
    AppendLineRecords(records, count);
  }

  // The buffer is sized once for the longest line kept plus one block, so
  // it never grows by reallocation.
  void AppendLineRecords(const std::uint32_t* records, std::size_t count) {
    lineRecords_.reserve(kLineBufferRecords + kBlockRecords);
    lineRecords_.insert(lineRecords_.end(), records, records + count);
  }

  // A marker: the line that has just ended is binned; `tail` holds its
  // records of the current block.
  void EndLine(const std::uint32_t* tail, std::size_t tailCount, std::int64_t sync,
               std::uint64_t markerIndex) {
    const long double trueTime = static_cast<long double>(sync) * geometry_.syncPeriod;
    const long double lineTime = trueTime - lineStart_;
    ++lines_;
    if (tracking_) BinLine(tail, tailCount, sync, lineTime, markerIndex);
    illegal_.Confirm();
    lineStart_ = trueTime;
    lineStartSync_ = sync;
    lineOverflow_ = overflow_;
    lineFirstRecord_ = markerIndex + 1;
    lineRecords_.clear();
    spilled_ = false;
    // Lines past PixY are not counted, so their photons are not kept.
    tracking_ = lines_ < static_cast<std::uint64_t>(geometry_.pixY);
  }

  void BinLine(const std::uint32_t* tail, std::size_t tailCount, std::int64_t sync,
               long double lineTime, std::uint64_t markerIndex) {
    // The first scanned line becomes the last row of the image.
    std::int32_t* row = image_.Row(static_cast<std::int32_t>(geometry_.pixY + 1 - lines_));
    LineBinner binner(geometry_, lines_, lineStartSync_, lineStart_, sync, lineTime, row);
    if (binner.Empty()) return;
    std::int64_t overflow = lineOverflow_;
    if (spilled_) {
      BinFromFile(markerIndex, overflow, binner);
    } else if (lineRecords_.empty()) {
      binner.Add(tail, tailCount, overflow);
    } else {
      AppendLineRecords(tail, tailCount);
      binner.Add(lineRecords_.data(), lineRecords_.size(), overflow);
    }
  }

  // Reads the records of a line too long to keep a second time.
  void BinFromFile(std::uint64_t markerIndex, std::int64_t& overflow, LineBinner& binner) {
    const std::uint64_t resume = file_.Position();
    std::vector<std::uint32_t> chunk(kBlockRecords);
    file_.Seek(kRecordsOffset + lineFirstRecord_ * sizeof(std::uint32_t));
    for (std::uint64_t index = lineFirstRecord_; index < markerIndex;) {
      const std::size_t count = std::min<std::uint64_t>(kBlockRecords, markerIndex - index);
      ReadRecords(file_, chunk.data(), count);
      binner.Add(chunk.data(), count, overflow);
      index += count;
    }
    file_.Seek(resume);
  }

  InputFile& file_;
  const ScanGeometry& geometry_;
  TSTPLong& image_;
  const std::uint64_t first_;
  IllegalChannelReport illegal_;

  std::int64_t overflow_;  // OflTime: sync periods added by overflows
  std::uint64_t lines_;    // markers seen
  long double lineStart_;  // time of the last marker, ns
  std::int64_t lineStartSync_;
  // The open line: its overflow count at the start, its first record, and
  // its records of earlier blocks (unless spilled, i.e. to be read again).
  std::int64_t lineOverflow_;
  std::uint64_t lineFirstRecord_;
  std::vector<std::uint32_t> lineRecords_;
  bool spilled_ = false;
  bool tracking_;              // the open line will be counted
  std::size_t lineBegin_ = 0;  // first record of the open line in the current block
};

// The decoder state just after the last marker among the first `end`
// records: overflows and markers only, so this runs at memory speed.
DecodeStart FindLastMarker(InputFile& file, std::uint64_t end, const ScanGeometry& geometry,
                           const std::atomic<bool>& stop) {
  DecodeStart start;
  std::int64_t overflow = 0;
  std::uint64_t lines = 0;
  std::vector<std::uint32_t> block(std::min<std::uint64_t>(kBlockRecords, end));
  file.Seek(kRecordsOffset);
  for (std::uint64_t index = 0; index < end;) {
    if (stop) throw Cancelled();
    const std::size_t count = std::min<std::uint64_t>(kBlockRecords, end - index);
    ReadRecords(file, block.data(), count);
    for (std::size_t i = 0;; ++i) {
      i = SkipPhotons(block.data(), i, count);
      if (i == count) break;
      const std::uint32_t record = block[i];
      if (record >> 28 != kSpecialChannel) continue;
      if (((record >> 16) & 0xFFF) == 0) {
        overflow += kT3WrapAround;
        continue;
      }
      ++lines;
      start.record = index + i + 1;
      start.overflow = overflow;
      start.lines = lines;
      start.lineStartSync = (record & 0xFFFF) + overflow;
    }
    index += count;
  }
  start.lineStart = static_cast<long double>(start.lineStartSync) * geometry.syncPeriod;
  return start;
}

// Reports progress at every multiple of the step, in order, from the
// calling (GUI) thread.
class ProgressReport {
 public:
  ProgressReport(const LoadHooks& hooks, std::uint64_t records)
      : hooks_(hooks), records_(records), step_(std::max<std::uint64_t>(1, records / 100)) {}

  std::uint64_t Step() const { return step_; }

  // `decoded` records are done: report the positions up to the next record.
  void ReportUpTo(std::uint64_t decoded) {
    while (next_ <= records_ && next_ <= decoded + 1) {
      if (hooks_.progress) hooks_.progress(static_cast<std::uint32_t>(next_));
      hooks_.Yield();
      next_ += step_;
    }
  }

 private:
  const LoadHooks& hooks_;
  const std::uint64_t records_;
  const std::uint64_t step_;
  std::uint64_t next_ = step_;
};

// Files below this many records are decoded by one thread.
constexpr std::uint64_t kTwoPartRecords = std::uint64_t{1} << 22;

// Decodes the records with two threads: this one decodes the lines that end
// in the first part of the file, a helper finds the last marker of that part
// and decodes everything after it. The lines, and so the image rows, of the
// two are distinct. Only this thread calls the hooks. Returns false, having
// decoded nothing, when no thread can be started.
bool DecodeInTwoParts(const std::string& fileName, InputFile& file, std::uint64_t records,
                      const ScanGeometry& geometry, TSTPLong& image, ProgressReport& report) {
  // The helper first runs through the first part at memory speed, so it
  // gets a little less than half of the decoding.
  const std::uint64_t split = records / 2 + records / 16;
  std::atomic<std::uint64_t> helperDone{0};  // records after `split` decoded
  std::atomic<bool> stop{false};
  std::exception_ptr helperError;
  std::mutex mutex;
  std::condition_variable finished;
  bool helperFinished = false;

  std::thread helper;
  auto work = [&] {
    try {
      InputFile own(fileName);
      const DecodeStart start = FindLastMarker(own, split, geometry, stop);
      RecordPhase phase(own, geometry, image, start);
      phase.Run(records, report.Step(), [&](std::uint64_t r) {
        if (stop) throw Cancelled();
        if (r - 1 > split) helperDone = r - 1 - split;
      });
      phase.Finish(true);
      helperDone = records - split;
    } catch (const Cancelled&) {
    } catch (...) {
      helperError = std::current_exception();
    }
    std::lock_guard lock(mutex);
    helperFinished = true;
    finished.notify_all();
  };
  try {
    helper = std::thread(work);
  } catch (const std::system_error&) {
    return false;
  }
  // However this thread leaves, the helper is stopped and joined first.
  struct Joiner {
    std::thread& thread;
    std::atomic<bool>& stop;
    ~Joiner() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } joiner{helper, stop};

  RecordPhase phase(file, geometry, image, DecodeStart{});
  phase.Run(split, report.Step(), [&](std::uint64_t r) { report.ReportUpTo(r - 1 + helperDone); });
  phase.Finish(false);
  std::unique_lock lock(mutex);
  while (!helperFinished) {
    lock.unlock();
    report.ReportUpTo(split + helperDone);
    lock.lock();
    finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return helperFinished; });
  }
  lock.unlock();
  helper.join();
  if (helperError) std::rethrow_exception(helperError);
  return true;
}

// Shows the progress window and hides it again however the reader ends.
class ProgressWindow {
 public:
  ProgressWindow(const LoadHooks& hooks, std::uint32_t maximum) : hooks_(hooks) {
    if (hooks_.showProgress) hooks_.showProgress("Load and Process File .pt3 file", maximum);
    shown_ = true;
  }
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;
  ~ProgressWindow() {
    try {
      Hide();
    } catch (...) {  // an error is already on its way; the window is gone anyway
    }
  }
  void Hide() {
    if (!shown_) return;
    shown_ = false;
    if (hooks_.hideProgress) hooks_.hideProgress();
  }

 private:
  const LoadHooks& hooks_;
  bool shown_ = false;
};

// Counts above the largest 32-bit sample (possible only in files of more
// than 2^31 records) are kept at that largest value.
void SetExtremes(TSTPLong& image) {
  for (std::int32_t& sample : image.Data)
    sample = static_cast<std::int32_t>(std::min<std::uint32_t>(
        static_cast<std::uint32_t>(sample), std::numeric_limits<std::int32_t>::max()));
  const auto [min, max] = std::minmax_element(image.Data.begin(), image.Data.end());
  image.Min = *min;
  image.Max = *max;
  image.ZWert = std::to_string(std::int64_t{image.Max} - image.Min) + " a.u.";
}

}  // namespace

bool LoadPT3(const std::string& FileName, bool /*All*/, std::int32_t /*X1*/, std::int32_t /*Y1*/,
             std::int32_t /*DX*/, std::int32_t /*DY*/, TSTPLong& Datas, const LoadHooks& hooks) {
  hooks.Yield();
  auto file = InputFile::TryOpen(FileName);
  if (!file) return false;
  const std::optional<Pt3Header> header = ReadHeaders(*file);
  if (!header) return false;
  const std::optional<ScanGeometry> geometry = Geometry(*header);
  if (!geometry) return false;

  // Known before anything large is allocated: the records must all be there.
  const std::uint64_t needed = kRecordsOffset + std::uint64_t{header->records} * 4;
  if (file->Size() < needed)
    ThrowFileError(FileName, "the header announces " + std::to_string(header->records) +
                                 " event records, but the file ends after " +
                                 std::to_string((file->Size() - kRecordsOffset) / 4));

  // The image is filled apart and handed over only when complete, so that a
  // failure leaves the caller's record as it was.
  TSTPLong image;
  image.XWert = AmplitudeText(header->pixX, header->pixResol);
  image.YWert = AmplitudeText(header->pixY, header->pixResol);
  image.Resize(header->pixX, header->pixY);
  std::fill(image.Data.begin(), image.Data.end(), 0);
  hooks.Yield();

  ProgressWindow progress(hooks, header->records);
  ProgressReport report(hooks, header->records);
  const bool twoParts =
      header->records >= kTwoPartRecords && std::thread::hardware_concurrency() >= 2 &&
      DecodeInTwoParts(FileName, *file, header->records, *geometry, image, report);
  if (!twoParts) {
    RecordPhase phase(*file, *geometry, image, DecodeStart{});
    phase.Run(header->records, report.Step(), [&](std::uint64_t r) { report.ReportUpTo(r - 1); });
    phase.Finish(true);
  }
  report.ReportUpTo(header->records);
  file.reset();
  SetExtremes(image);
  progress.Hide();
  Datas = std::move(image);
  return true;
}

}  // namespace rastelo
