#include "readers/loadptu.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/errors.h"
#include "heightmap/inputfile.h"
#include "processing/photonsums.h"
#include "readers/photonruns.h"
#include "readers/pt3header.h"
#include "readers/ptulayout.h"

namespace rastelo {

namespace {

using namespace ptu;

// Real headers hold a few hundred tags; the caps keep a damaged file from
// keeping us busy or asking for memory.
constexpr std::size_t kMaxTags = 100000;
constexpr std::uint64_t kMaxTextBytes = std::uint64_t{1} << 20;
constexpr std::size_t kBlockRecords = std::size_t{1} << 18;
// A line's records are kept up to this many (16 MiB); a longer line is read
// again.
constexpr std::size_t kLinePhotons = std::size_t{1} << 22;

struct Tags {
  HeaderValues values;
  std::uint64_t recordsStart = 0;

  const HeaderValue* Find(std::string_view name) const {
    for (const HeaderValue& value : values)
      if (value.name == name) return &value;
    return nullptr;
  }
  std::optional<std::int64_t> Integer(std::string_view name) const {
    const HeaderValue* value = Find(name);
    if (!value) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&value->value)) return *i;
    return std::nullopt;
  }
  std::optional<double> Float(std::string_view name) const {
    const HeaderValue* value = Find(name);
    if (!value) return std::nullopt;
    if (const auto* d = std::get_if<double>(&value->value)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&value->value)) return static_cast<double>(*i);
    return std::nullopt;
  }
};

// UTF-16 text as UTF-8 (characters of the basic plane; others as "?").
std::string FromWide(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned c = static_cast<unsigned char>(bytes[i]) |
                       (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8);
    if (c == 0) break;
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c < 0xE000) {
      text += '?';
    } else {
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

Tags ReadTags(InputFile& file) {
  const std::string& name = file.Name();
  char start[16];
  if (file.Size() < sizeof start) throw CannotRead(FileProblem(name, "not a PTU file"));
  file.ReadExact(start, sizeof start);
  if (std::string_view(start, 8) != kMagic) throw CannotRead(FileProblem(name, "not a PTU file"));
  Tags tags;
  for (std::size_t n = 0;; ++n) {
    if (n >= kMaxTags)
      ThrowFileError(name, "the header has more than " + std::to_string(kMaxTags) + " tags");
    if (file.Size() - file.Position() < kTagBytes)
      ThrowFileError(name, "the header ends before its Header_End tag");
    unsigned char raw[kTagBytes];
    file.ReadExact(raw, sizeof raw);
    std::string ident(reinterpret_cast<const char*>(raw), kTagNameBytes);
    ident.resize(std::strlen(ident.c_str()));
    const std::int32_t index = LoadLE<std::int32_t>(raw + 32);
    const std::uint32_t type = LoadLE<std::uint32_t>(raw + 36);
    const std::int64_t integer = LoadLE<std::int64_t>(raw + 40);
    const double real = LoadLE<double>(raw + 40);
    if (ident == kHeaderEnd) break;
    const std::string key = index >= 0 ? ident + "(" + std::to_string(index) + ")" : ident;
    switch (type) {
      case kEmpty8:
        break;
      case kBool8:
      case kInt8:
      case kBitSet64:
      case kColor8:
        tags.values.push_back({key, integer});
        break;
      case kFloat8:
      case kDateTime:
        tags.values.push_back({key, real});
        break;
      case kAnsiString:
      case kWideString:
      case kFloat8Array:
      case kBinaryBlob: {
        const std::uint64_t bytes = static_cast<std::uint64_t>(integer);
        if (integer < 0 || bytes > file.Size() - file.Position())
          ThrowFileError(name, "the tag " + QuotedFileText(ident) + " claims " +
                                   std::to_string(integer) + " bytes beyond the file's end");
        if ((type == kAnsiString || type == kWideString) && bytes <= kMaxTextBytes) {
          std::string text(static_cast<std::size_t>(bytes), '\0');
          file.ReadExact(text.data(), text.size());
          if (type == kWideString) text = FromWide(text);
          text.resize(std::strlen(text.c_str()));
          tags.values.push_back({key, std::move(text)});
        } else {
          file.Seek(file.Position() + bytes);  // arrays and blobs are not kept
        }
        break;
      }
      default:
        ThrowFileError(name, "the tag " + QuotedFileText(ident) + " has an unknown type " +
                                 std::to_string(type));
    }
  }
  tags.recordsStart = file.Position();
  return tags;
}

// What the image is made from.
struct Scan {
  std::int64_t recordType = 0;
  std::uint64_t records = 0;
  std::int32_t pixX = 0, pixY = 0;
  std::uint32_t lineStart = 0, lineStop = 0, frame = 0;  // marker bits
  bool biDirect = false;
  std::optional<double> pixResol;
};

std::uint32_t MarkerBit(const std::string& fileName, const Tags& tags, std::string_view tag,
                        bool required) {
  const auto number = tags.Integer(tag);
  if (!number) {
    if (required) throw CannotRead(FileProblem(fileName, "it has no " + std::string(tag) + " tag"));
    return 0;
  }
  if (*number < 1 || *number > 15)
    throw CannotRead(FileProblem(fileName, "the marker " + std::string(tag) + " " +
                                               std::to_string(*number) + " is not 1 to 15"));
  return 1u << (*number - 1);
}

Scan ScanOf(const std::string& fileName, const Tags& tags) {
  Scan scan;
  const auto type = tags.Integer(kRecordType);
  if (!type)
    throw CannotRead(FileProblem(fileName, "it has no " + std::string(kRecordType) + " tag"));
  scan.recordType = *type;
  switch (*type) {
    case kPicoHarpT3:
    case kHydraHarpT3:
    case kHydraHarp2T3:
    case kTimeHarp260NT3:
    case kTimeHarp260PT3:
    case kGenericT3:
      break;
    default: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%08llX", static_cast<unsigned long long>(*type));
      throw CannotRead(FileProblem(fileName, std::string("its records are of type ") + hex +
                                                 ", not T3 records of a known device"));
    }
  }
  const auto pixX = tags.Integer(kPixX), pixY = tags.Integer(kPixY);
  if (!pixX || !pixY || !tags.Find(kLineStart))
    throw CannotRead(FileProblem(fileName, "not an imaging PTU file: it has no image tags (" +
                                               std::string(kPixX) + ", " + std::string(kPixY) +
                                               ", " + std::string(kLineStart) + ")"));
  if (*pixX < 1 || *pixY < 1 || *pixX > pt3::kMaxPixX || *pixY > pt3::kMaxPixX ||
      *pixX * *pixY > pt3::kMaxPixels)
    throw CannotRead(FileProblem(fileName, "the image size " + std::to_string(*pixX) + " x " +
                                               std::to_string(*pixY) + " is out of range"));
  scan.pixX = static_cast<std::int32_t>(*pixX);
  scan.pixY = static_cast<std::int32_t>(*pixY);
  scan.lineStart = MarkerBit(fileName, tags, kLineStart, true);
  scan.lineStop = MarkerBit(fileName, tags, kLineStop, true);
  scan.frame = MarkerBit(fileName, tags, kFrame, false);
  scan.biDirect = tags.Integer(kBiDirect).value_or(0) != 0;
  scan.pixResol = tags.Float(kPixResol);
  const auto records = tags.Integer(kRecords);
  if (!records || *records < 0) ThrowFileError(fileName, "the header gives no number of records");
  scan.records = static_cast<std::uint64_t>(*records);
  // Every line ends with a marker record, so a file cannot hold more lines
  // than records; a header that says otherwise would only let a few bytes
  // demand a large image.
  if (static_cast<std::uint64_t>(scan.pixY) > scan.records)
    ThrowFileError(fileName, "the header announces " + std::to_string(scan.pixY) +
                                 " lines, but only " + std::to_string(scan.records) +
                                 " records, and each line ends with a marker record");
  return scan;
}

// The two layouts of T3 records (ptulayout.h), for the decoder's fast
// paths: which records are special, and where a photon's fields lie.
struct PicoHarpLayout {
  static constexpr std::uint32_t kSyncBits = 0xFFFF;
  static constexpr int kStepShift = 16;
  static constexpr std::uint32_t kStepBits = 0xFFF;
  static constexpr int kChannelShift = 28;
  static constexpr std::uint32_t kChannelBits = 0xF;
  static constexpr std::uint64_t kChannels = 0xFFFF;  // every channel a photon can have
  static bool Special(std::uint32_t record) { return (record >> 28) == 15; }
#if RASTELO_WITH_AVX2
  __attribute__((target("avx2"), always_inline)) static bool AnySpecial(__m128i records) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(records, 28), _mm_set1_epi32(15))) != 0;
  }
#endif
};
struct HydraHarpLayout {
  static constexpr std::uint32_t kSyncBits = 0x3FF;
  static constexpr int kStepShift = 10;
  static constexpr std::uint32_t kStepBits = 0x7FFF;
  static constexpr int kChannelShift = 25;
  static constexpr std::uint32_t kChannelBits = 0x3F;
  static constexpr std::uint64_t kChannels = ~std::uint64_t{0};
  static bool Special(std::uint32_t record) { return (record >> 31) != 0; }
#if RASTELO_WITH_AVX2
  __attribute__((target("avx2"), always_inline)) static bool AnySpecial(__m128i records) {
    return _mm_movemask_ps(_mm_castsi128_ps(records)) != 0;
  }
#endif
};

// The index of the first special record in [begin, end), or `end`; such
// records are rare (overflows and markers), so the records are looked at
// sixteen at a time where the processor allows it.
template <typename Layout>
std::size_t NextSpecial(const std::uint32_t* records, std::size_t begin, std::size_t end) {
  std::size_t i = begin;
#if defined(__SSE2__)
  auto special = [&](std::size_t at) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(records + at));
    const __m128i negative = _mm_cmplt_epi32(r, _mm_setzero_si128());
    if constexpr (Layout::kStepShift != 16) return negative;  // the sign bit
    // PicoHarp: channel 15, the records from 0xF0000000, as signed
    // numbers those above 0xEFFFFFFF and below 0.
    return _mm_and_si128(
        negative, _mm_cmpgt_epi32(r, _mm_set1_epi32(static_cast<std::int32_t>(0xEFFFFFFFu))));
  };
  for (; i + 16 <= end; i += 16) {
    const __m128i any = _mm_or_si128(_mm_or_si128(special(i), special(i + 4)),
                                     _mm_or_si128(special(i + 8), special(i + 12)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
#endif
  while (i < end && !Layout::Special(records[i])) ++i;
  return i;
}

// The column of each photon of one finished line, from its start and stop
// sync counts, and the count in its image cell (and the lifetime sums).
template <typename Layout, typename DecodeRecord>
class LineBins {
 public:
  LineBins(const Scan& scan, TSTPLong& image, PhotonSums::Feed* feed, std::uint64_t line,
           std::uint64_t start, std::uint64_t stop, DecodeRecord decode)
      : start_(start),
        duration_(stop - start),
        columns_(static_cast<std::uint64_t>(scan.pixX)),
        perSync_(static_cast<double>(columns_) / static_cast<double>(duration_)),
        exact64_(duration_ < (std::uint64_t{1} << 47)),
        mirror_(scan.biDirect && line % 2 == 1),
        feed_(feed),
        decode_(decode) {
    // The first line of a frame is the top row.
    const auto rowNumber = static_cast<std::int32_t>(scan.pixY - line);
    row_ = reinterpret_cast<std::uint32_t*>(image.Row(rowNumber));
    if (feed_) feed_->Line(rowNumber - 1);
  }

  // Bins the photons among `records`, all of this line, from the overflow
  // count at the first; returns the overflow count after the last.
  std::uint64_t Add(const std::uint32_t* records, std::size_t count, std::uint64_t overflow) {
    std::size_t done = 0;
#if RASTELO_WITH_AVX2
    if (exact64_ && photons::HasAvx2())
      done = feed_ && feed_->RunTerms() && feed_->TakesEvery(Layout::kChannels)
                 ? AddFourAtATime<true>(records, count, overflow)
                 : AddFourAtATime<false>(records, count, overflow);
#endif
    for (std::size_t i = done; i < count; ++i) overflow = AddRecord(records[i], overflow);
    return overflow;
  }

 private:
  std::uint64_t AddRecord(std::uint32_t record, std::uint64_t overflow) {
    const Event e = decode_(record);
    if (e.kind == Event::Photon)
      AddPhoton(overflow + e.sync, e.dtime, e.channel);
    else if (e.kind == Event::Overflow)
      overflow += e.syncs;
    return overflow;
  }

  // Column floor(d * columns / duration) of a photon d syncs into the line:
  // estimated in double, made exact in integers (d * columns fits 64 bits
  // for any line shorter than 2^47 syncs, days of scanning).
  void AddPhoton(std::uint64_t sync, std::uint32_t dtime, std::uint32_t channel) {
    const std::uint64_t d = sync - start_;
    if (sync < start_ || d >= duration_) return;
    std::uint64_t x;
    if (exact64_) {
      const std::uint64_t scaled = d * columns_;
      // Signed conversions: the unsigned ones take a slow path. The
      // estimate is off by at most one column either way.
      const auto estimate =
          static_cast<std::int64_t>(static_cast<double>(static_cast<std::int64_t>(d)) * perSync_);
      x = std::min(static_cast<std::uint64_t>(estimate), columns_ - 1);
      if (x > 0 && x * duration_ > scaled) --x;
      if ((x + 1) * duration_ <= scaled) ++x;
    } else {
      x = static_cast<std::uint64_t>(static_cast<unsigned __int128>(d) * columns_ / duration_);
    }
    if (mirror_) x = columns_ - 1 - x;
    ++row_[x];
    if (feed_) feed_->Add(static_cast<std::int64_t>(x), dtime, channel);
  }

#if RASTELO_WITH_AVX2
  // AddRecord for four records at a time. The estimate q of d * columns /
  // duration in double is within 2^-36 of the exact quotient (two
  // roundings of a value below 2^16 columns; d is a whole number below
  // 2^53, exact in double), so where q is farther than kMargin from every
  // whole number its floor is the exact column; where it is farther than
  // that outside [0, columns) the photon is certainly outside the line.
  // Groups with a special record, or a photon that is neither, go record
  // by record.
  template <bool kRuns>
  __attribute__((target("avx2"))) std::size_t AddFourAtATime(const std::uint32_t* records,
                                                             std::size_t count,
                                                             std::uint64_t& overflow) {
    if constexpr (kRuns) {
      if (feed_->HasCube()) {
        photons::ColumnRun<true> run(*feed_);
        const std::size_t done = FourAtATime(records, count, overflow, run);
        run.Close();
        return done;
      }
      photons::ColumnRun<false> run(*feed_);
      const std::size_t done = FourAtATime(records, count, overflow, run);
      run.Close();
      return done;
    } else {
      photons::NoRun run;
      return FourAtATime(records, count, overflow, run);
    }
  }

  template <typename Run>
  __attribute__((target("avx2"), always_inline)) std::size_t FourAtATime(
      const std::uint32_t* records, std::size_t count, std::uint64_t& overflow, Run& run) {
    constexpr double kMargin = 0x1p-30;
    const __m256d perSync = _mm256_set1_pd(perSync_);
    const __m256d columns = _mm256_set1_pd(static_cast<double>(columns_));
    const __m256d low = _mm256_set1_pd(kMargin), high = _mm256_set1_pd(1 - kMargin);
    const __m256d below = _mm256_set1_pd(-kMargin);
    const __m256d beyond = _mm256_set1_pd(static_cast<double>(columns_) + kMargin);
    const __m128i syncBits = _mm_set1_epi32(Layout::kSyncBits);
    const __m128i stepBits = _mm_set1_epi32(Layout::kStepBits);
    // A mirrored line counts columns from the last: (columns - 1) - x.
    const __m128i negate = _mm_set1_epi32(mirror_ ? -1 : 0);
    const __m128i first = _mm_set1_epi32(mirror_ ? static_cast<std::int32_t>(columns_ - 1) : 0);
    std::uint32_t* const row = row_;
    // Syncs from the line's start, less the record's own count; exact in
    // double for every photon that can be in the line.
    double base = static_cast<double>(static_cast<std::int64_t>(overflow - start_));
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(records + i));
      if (Layout::AnySpecial(r)) {
        for (std::size_t k = i; k < i + 4; ++k) overflow = AddRecord(records[k], overflow);
        base = static_cast<double>(static_cast<std::int64_t>(overflow - start_));
        continue;
      }
      const __m256d d =
          _mm256_add_pd(_mm256_cvtepi32_pd(_mm_and_si128(r, syncBits)), _mm256_set1_pd(base));
      const __m256d q = _mm256_mul_pd(d, perSync);
      // Beyond the 32-bit range the conversion gives INT_MIN, whose
      // fraction fails the test below.
      const __m128i x = _mm256_cvttpd_epi32(q);
      const __m256d fraction = _mm256_sub_pd(q, _mm256_cvtepi32_pd(x));
      const __m256d certain =
          _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(q, _mm256_setzero_pd(), _CMP_GT_OQ),
                                      _mm256_cmp_pd(q, columns, _CMP_LT_OQ)),
                        _mm256_and_pd(_mm256_cmp_pd(fraction, low, _CMP_GT_OQ),
                                      _mm256_cmp_pd(fraction, high, _CMP_LT_OQ)));
      const __m256d outside =
          _mm256_or_pd(_mm256_cmp_pd(q, below, _CMP_LT_OQ), _mm256_cmp_pd(q, beyond, _CMP_GT_OQ));
      const int counted = _mm256_movemask_pd(certain);
      if ((counted | _mm256_movemask_pd(outside)) != 0xF) {
        for (std::size_t k = i; k < i + 4; ++k) overflow = AddRecord(records[k], overflow);
        continue;
      }
      const __m128i cells = _mm_add_epi32(_mm_sub_epi32(_mm_xor_si128(x, negate), negate), first);
      alignas(16) std::int32_t cell[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(cell), cells);
      if (counted == 0xF) {
        bool oneColumn = false;
        if constexpr (Run::kSums)
          oneColumn =
              _mm_movemask_epi8(_mm_cmpeq_epi32(cells, _mm_shuffle_epi32(cells, 0))) == 0xFFFF;
        if (oneColumn) {
          row[cell[0]] += 4;
          if (run.Add(cell[0], _mm_and_si128(_mm_srli_epi32(r, Layout::kStepShift), stepBits)))
            continue;
        } else {
          ++row[cell[0]];
          ++row[cell[1]];
          ++row[cell[2]];
          ++row[cell[3]];
        }
      } else {
        for (int lane = 0; lane < 4; ++lane)
          if ((counted >> lane) & 1) ++row[cell[lane]];
      }
      if (feed_)
        for (int lane = 0; lane < 4; ++lane)
          if ((counted >> lane) & 1) {
            const std::uint32_t record = records[i + lane];
            feed_->Add(cell[lane], (record >> Layout::kStepShift) & Layout::kStepBits,
                       (record >> Layout::kChannelShift) & Layout::kChannelBits);
          }
    }
    return i;
  }
#endif

  std::uint64_t start_, duration_, columns_;
  double perSync_;
  bool exact64_, mirror_;
  PhotonSums::Feed* feed_;
  DecodeRecord decode_;
  std::uint32_t* row_ = nullptr;
};

// The records are decoded in one pass. The photons of a line can only be
// given a column once its stop marker tells how long it took: they are
// binned at the stop marker from the block they are in; the records of a
// line still open at the end of a block are kept (4 bytes each) for its
// stop, and a line of more than kLinePhotons records is read from the file
// a second time instead.
template <typename Layout, typename DecodeRecord>
class ImageDecoder {
 public:
  ImageDecoder(InputFile& file, const Tags& tags, const Scan& scan, TSTPLong& image,
               PhotonSums::Feed* feed, DecodeRecord decode)
      : file_(file), tags_(tags), scan_(scan), image_(image), feed_(feed), decode_(decode) {}

  void Run() {
    std::vector<std::uint32_t> block(std::min<std::uint64_t>(kBlockRecords, scan_.records));
    file_.Seek(tags_.recordsStart);
    for (std::uint64_t index = 0; index < scan_.records;) {
      const std::size_t count = std::min<std::uint64_t>(kBlockRecords, scan_.records - index);
      Read(block.data(), count);
      lineBegin_ = 0;
      for (std::size_t i = 0;; ++i) {
        i = NextSpecial<Layout>(block.data(), i, count);
        if (i == count) break;
        const Event e = decode_(block[i]);
        if (e.kind == Event::Overflow)
          overflow_ += e.syncs;
        else if (e.kind == Event::Marker)
          Marker(block.data(), i, e.channel, overflow_ + e.sync, index + i);
      }
      KeepLineRecords(block.data() + lineBegin_, count - lineBegin_);
      index += count;
    }
  }

 private:
  void Read(std::uint32_t* records, std::size_t count) {
    file_.ReadExact(records, count * 4);
    for (std::uint32_t& record : std::span(records, count)) record = LoadLE<std::uint32_t>(&record);
  }

  // At the end of a block the records of the open line are kept for its
  // stop, unless the line is long enough to be read again instead.
  void KeepLineRecords(const std::uint32_t* records, std::size_t count) {
    if (!inLine_ || spilled_) return;
    if (line_.size() + count > kLinePhotons) {
      spilled_ = true;
      line_.clear();
      return;
    }
    line_.insert(line_.end(), records, records + count);
  }

  // A marker at block[at]; the open line's records of this block begin at
  // lineBegin_.
  void Marker(const std::uint32_t* block, std::size_t at, std::uint32_t bits, std::uint64_t sync,
              std::uint64_t index) {
    if ((bits & scan_.lineStop) && inLine_) {
      if (lineNumber_ < static_cast<std::uint64_t>(scan_.pixY) && sync > lineStart_) {
        LineBins<Layout, DecodeRecord> bins(scan_, image_, feed_, lineNumber_, lineStart_, sync,
                                            decode_);
        if (spilled_) {
          BinFromFile(bins, index);
        } else if (line_.empty()) {
          bins.Add(block + lineBegin_, at - lineBegin_, lineOverflow_);
        } else {
          line_.insert(line_.end(), block + lineBegin_, block + at);
          bins.Add(line_.data(), line_.size(), lineOverflow_);
        }
      }
      ++lineNumber_;
      inLine_ = false;
    }
    if (bits & scan_.frame) {
      lineNumber_ = 0;
      inLine_ = false;
    }
    if (bits & scan_.lineStart) {
      inLine_ = true;
      spilled_ = false;
      line_.clear();
      lineBegin_ = at + 1;
      lineStart_ = sync;
      lineOverflow_ = overflow_;
      lineFirst_ = index + 1;
    }
    // Any other marker inside a line stays among its records, which the
    // binning passes over.
  }

  // The records of a line too long to keep, read a second time.
  void BinFromFile(LineBins<Layout, DecodeRecord>& bins, std::uint64_t stopIndex) {
    const std::uint64_t resume = file_.Position();
    std::vector<std::uint32_t> block(
        std::min<std::uint64_t>(kBlockRecords, stopIndex - lineFirst_));
    std::uint64_t overflow = lineOverflow_;
    file_.Seek(tags_.recordsStart + lineFirst_ * 4);
    for (std::uint64_t index = lineFirst_; index < stopIndex;) {
      const std::size_t count = std::min<std::uint64_t>(kBlockRecords, stopIndex - index);
      Read(block.data(), count);
      overflow = bins.Add(block.data(), count, overflow);
      index += count;
    }
    file_.Seek(resume);
  }

  InputFile& file_;
  const Tags& tags_;
  const Scan& scan_;
  TSTPLong& image_;
  PhotonSums::Feed* feed_;
  DecodeRecord decode_;
  std::uint64_t overflow_ = 0;
  // The open line: its records of earlier blocks (unless spilled, that is
  // to be read again), its start, the overflow count and the record after
  // its start marker; its first record in the current block.
  std::vector<std::uint32_t> line_;
  bool inLine_ = false;
  bool spilled_ = false;
  std::uint64_t lineNumber_ = 0;  // within the frame, from 0
  std::uint64_t lineStart_ = 0;
  std::uint64_t lineOverflow_ = 0;
  std::uint64_t lineFirst_ = 0;
  std::size_t lineBegin_ = 0;
};

template <typename Layout, typename DecodeRecord>
void DecodeImage(InputFile& file, const Tags& tags, const Scan& scan, TSTPLong& image,
                 PhotonSums::Feed* feed, DecodeRecord decode) {
  ImageDecoder<Layout, DecodeRecord>(file, tags, scan, image, feed, decode).Run();
}

}  // namespace

ReadResult ReadPTU(const ReadRequest& request) {
  const std::string& fileName = request.path;
  request.hooks.Yield();
  std::string whyNot;
  auto file = InputFile::TryOpen(fileName, &whyNot);
  if (!file) throw CannotRead(FileProblem(fileName, whyNot));
  Tags tags = ReadTags(*file);
  const Scan scan = ScanOf(fileName, tags);
  if (scan.records > (file->Size() - tags.recordsStart) / 4)
    ThrowFileError(fileName, "the header announces " + std::to_string(scan.records) +
                                 " records, but the file ends after " +
                                 std::to_string((file->Size() - tags.recordsStart) / 4));

  ReadResult result;
  TSTPLong image;
  if (scan.pixResol) {
    image.XWert = pt3::AmplitudeText(scan.pixX, static_cast<float>(*scan.pixResol));
    image.YWert = pt3::AmplitudeText(scan.pixY, static_cast<float>(*scan.pixResol));
  } else {
    image.XWert = std::to_string(scan.pixX) + " a.u.";
    image.YWert = std::to_string(scan.pixY) + " a.u.";
  }
  image.Resize(scan.pixX, scan.pixY);
  std::fill(image.Data.begin(), image.Data.end(), 0);
  PhotonSums* sums = request.hooks.photons;
  std::optional<PhotonSums::Feed> feed;
  if (sums) {
    const double syncPeriod = tags.Float(kGlobalResolution).value_or(0) * 1e9;
    const double resolution = tags.Float(kResolution).value_or(0) * 1e9;
    if (!(syncPeriod > 0) || !(resolution > 0))
      ThrowFileError(fileName,
                     "the header gives no sync period or arrival-time resolution for "
                     "lifetimes (" +
                         std::string(kGlobalResolution) + ", " + std::string(kResolution) + ")");
    try {
      sums->Begin({scan.pixX, scan.pixY, scan.recordType == kPicoHarpT3 ? 1u << 12 : 1u << 15,
                   resolution, syncPeriod});
    } catch (const MemoryError&) {
      throw;
    } catch (const Error& error) {
      ThrowFileError(fileName, error.what());
    }
    feed = sums->MakeFeed();
  }
  PhotonSums::Feed* const into = feed ? &*feed : nullptr;
  switch (scan.recordType) {
    case kPicoHarpT3:
      DecodeImage<PicoHarpLayout>(*file, tags, scan, image, into, DecodePicoHarp);
      break;
    case kHydraHarpT3:
      DecodeImage<HydraHarpLayout>(*file, tags, scan, image, into,
                                   [](std::uint32_t r) { return DecodeHydraHarp(r, true); });
      break;
    default:
      DecodeImage<HydraHarpLayout>(*file, tags, scan, image, into,
                                   [](std::uint32_t r) { return DecodeHydraHarp(r, false); });
      break;
  }
  if (feed) sums->Merge(*feed);
  pt3::SetCountExtremes(image);
  if (request.wantFields) result.fields = std::move(tags.values);
  result.record = std::move(image);
  return result;
}

namespace {
constexpr std::string_view kPtuExtensions[] = {".ptu"};
}  // namespace

const FormatDeclaration kPtuFormat{
    .name = "PicoQuant PTU photon file",
    .extensions = kPtuExtensions,
    .kind = DataKind::Long,
    .read = ReadPTU,
    .samples = "photon counts",
    .unit = "counts",
    .photons = true,
    .mime = {.type = "application/x-picoquant-ptu",
             .comment = "PicoQuant PTU photon file",
             .magic = "PQTTTR",
             .magicPriority = 60},
    .dialog = {.position = 10, .label = "PicoQuant PTU"},
    .manual =
        "PicoQuant unified time-tagged file of an imaging scan (PicoHarp,\n"
        "HydraHarp, TimeHarp 260, MultiHarp); the photons are counted per pixel\n"
        "and give\n.IR NAME .ptu.stp .",
    .generator = "ptu",
    .example = "photons.ptu",
};

}  // namespace rastelo
