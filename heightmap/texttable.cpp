#include "heightmap/texttable.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "heightmap/outputfile.h"

namespace rastelo {

namespace {

// The text is formatted in blocks of this size and handed to the file, which
// gathers them into larger writes.
constexpr std::size_t kBlockBytes = std::size_t{1} << 16;
// Room for the longest sample with its separator and a line end.
constexpr std::size_t kMaxSampleText = 32;

// Collects the text in a large block and hands it to the file block by block.
class TextBlock {
 public:
  explicit TextBlock(OutputFile& file) : file_(file), block_(kBlockBytes) {}

  // Where the next sample goes; flushes first when the block is nearly full.
  char* Reserve() {
    if (used_ + kMaxSampleText > block_.size()) Flush();
    return block_.data() + used_;
  }
  void Advance(char* end) { used_ = static_cast<std::size_t>(end - block_.data()); }
  void Flush() {
    file_.Write(block_.data(), used_);
    used_ = 0;
  }

 private:
  OutputFile& file_;
  std::vector<char> block_;
  std::size_t used_ = 0;
};

char* FormatInteger(std::int32_t value, char* out) {
  return std::to_chars(out, out + kMaxSampleText, value).ptr;
}

// Last row first, every sample followed by ", ", every line by CR LF.
template <typename T, typename Format>
void WriteTable(const std::string& fileName, const THeightMapView<T>& data, Format format) {
  OutputFile file(fileName);
  TextBlock text(file);
  for (std::int32_t row = data.SizeY; row >= 1; --row) {
    const T* samples = data.Row(row);
    for (std::int32_t column = 0; column < data.SizeX; ++column) {
      char* out = format(samples[column], text.Reserve());
      *out++ = ',';
      *out++ = ' ';
      text.Advance(out);
    }
    char* out = text.Reserve();
    *out++ = '\r';
    *out++ = '\n';
    text.Advance(out);
  }
  text.Flush();
  file.Commit();
}

// The 15 significant digits of a positive finite value as an integer
// 10^14 <= digits < 10^15, and its decimal exponent.
struct Significand {
  std::uint64_t digits;
  int exponent;
};

// 10^k as c * 2^f with a 64-bit c whose top bit is set, correctly rounded
// (from the extended-precision parse), for -300 <= k <= 345.
struct Power {
  std::uint64_t c;
  int f;
};
constexpr int kLowPower = -300, kHighPower = 345;

const Power* PowerTable() {
  static const std::vector<Power> table = [] {
    std::vector<Power> powers;
    for (int k = kLowPower; k <= kHighPower; ++k) {
      int f;
      const long double fraction =
          std::frexp(std::strtold(("1e" + std::to_string(k)).c_str(), nullptr), &f);
      powers.push_back({static_cast<std::uint64_t>(std::ldexp(fraction, 64)), f - 64});
    }
    return powers;
  }();
  return table.data() - kLowPower;
}

// Fast path, in integers: a * 10^k as (m * 2^e2) * (c * 2^f), with the exact
// 128-bit product m * c. As c is off by at most 2^-64 of itself, the scaled
// value (below 2^50) is off by less than 2^-14, so its rounding is certain
// unless it lies within 2^-10 of a half; those few take the exact path.
std::optional<Significand> FastSignificand(double a) {
#ifndef __SIZEOF_INT128__
  (void)a;
  return std::nullopt;
#else
  if constexpr (std::numeric_limits<long double>::digits < 64) {
    return std::nullopt;
  } else {
    const auto bits = std::bit_cast<std::uint64_t>(a);
    const int biased = static_cast<int>(bits >> 52);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int e2 = (biased == 0 ? 1 : biased) - 1075;
    // a lies in [2^b, 2^(b+1)); floor(log10(2^b)) is floor(log10(a)) or one less.
    const int b = e2 + static_cast<int>(std::bit_width(m)) - 1;
    const int e10 = (b * 78913) >> 18;
    for (int exponent : {e10, e10 + 1}) {
      const Power p = PowerTable()[14 - exponent];
      const int shift = -(e2 + p.f);
      if (shift < 16 || shift > 120) return std::nullopt;
      const unsigned __int128 product = static_cast<unsigned __int128>(m) * p.c;
      std::uint64_t digits = static_cast<std::uint64_t>(product >> shift);
      if (digits >= 1000000000000000u) continue;  // the estimate was one low
      const unsigned __int128 rest = product - (static_cast<unsigned __int128>(digits) << shift);
      const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
      const unsigned __int128 margin = static_cast<unsigned __int128>(1) << (shift - 10);
      if (rest + margin >= half && rest <= half + margin) return std::nullopt;
      if (rest > half) ++digits;
      if (digits == 1000000000000000u) return Significand{100000000000000u, exponent + 1};
      if (digits < 100000000000000u) return std::nullopt;
      return Significand{digits, exponent};
    }
    return std::nullopt;
  }
#endif
}

// Exact path: the standard library rounds the exact binary value.
Significand ExactSignificand(double a) {
  char text[32];  // "d.dddddddddddddde+ddd"
  const char* end =
      std::to_chars(text, text + sizeof text, a, std::chars_format::scientific, 14).ptr;
  Significand s{0, 0};
  for (const char* p = text; *p != 'e'; ++p)
    if (*p != '.') s.digits = s.digits * 10 + static_cast<std::uint64_t>(*p - '0');
  std::from_chars(text + 17 + (text[17] == '+'), end, s.exponent);
  return s;
}

// "00" to "99", for writing two digits at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes `value` as exactly N decimal digits (N even), with leading zeros.
template <int N>
char* WriteDigits(std::uint32_t value, char* out) {
  for (int i = N - 2; i >= 0; i -= 2) {
    std::memcpy(out + i, &kDigitPairs[2 * (value % 100)], 2);
    value /= 100;
  }
  return out + N;
}

}  // namespace

char* FormatScientific(double value, char* out) {
  if (std::isnan(value)) {
    std::memcpy(out, "Nan", 3);
    return out + 3;
  }
  if (std::isinf(value)) {
    std::memcpy(out, value > 0 ? "+Inf" : "-Inf", 4);
    return out + 4;
  }
  // -0 counts as zero and gets the blank.
  *out++ = value < 0 ? '-' : ' ';
  Significand s{0, 0};
  if (value != 0) {
    const double a = std::fabs(value);
    auto fast = FastSignificand(a);
    s = fast ? *fast : ExactSignificand(a);
  }
  // "d.dddddddddddddd" from the 15 digits.
  const auto top = static_cast<std::uint32_t>(s.digits / 100000000);  // 7 digits
  const auto bottom = static_cast<std::uint32_t>(s.digits % 100000000);
  *out++ = static_cast<char>('0' + top / 1000000);
  *out++ = '.';
  out = WriteDigits<6>(top % 1000000, out);
  out = WriteDigits<8>(bottom, out);
  // "E", the sign and three digits.
  *out++ = 'E';
  *out++ = s.exponent < 0 ? '-' : '+';
  const int e = std::abs(s.exponent);
  *out++ = static_cast<char>('0' + e / 100);
  *out++ = static_cast<char>('0' + e / 10 % 10);
  *out++ = static_cast<char>('0' + e % 10);
  return out;
}

namespace {

// Integers as decimal integers (a SCAN image's unsigned samples as the
// values they are: their signed bits would put 40000 below 1), floating-point
// samples in scientific notation.
template <RecordSample T>
char* FormatSample(T value, char* out) {
  if constexpr (std::is_same_v<T, double>)
    return FormatScientific(value, out);
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return FormatInteger(static_cast<std::int32_t>(value), out);
  else
    return FormatInteger(value, out);
}

}  // namespace

template <RecordSample T>
void SaveTextTable(const std::string& FileName, const THeightMapView<T>& Data) {
  WriteTable(FileName, Data, [](T v, char* out) { return FormatSample(v, out); });
}

template <RecordSample T>
void SaveTextTable(const std::string& FileName, const THeightMap<T>& Data) {
  SaveTextTable(FileName, ViewForWriting(FileName, Data));
}

#define RASTELO_SAVE_TEXT_TABLE(T)                                           \
  template void SaveTextTable(const std::string&, const THeightMapView<T>&); \
  template void SaveTextTable(const std::string&, const THeightMap<T>&);
RASTELO_SAVE_TEXT_TABLE(double)
RASTELO_SAVE_TEXT_TABLE(std::int16_t)
RASTELO_SAVE_TEXT_TABLE(std::uint16_t)
RASTELO_SAVE_TEXT_TABLE(std::int32_t)
#undef RASTELO_SAVE_TEXT_TABLE

void SaveEmptyTextFile(const std::string& FileName) {
  OutputFile file(FileName);
  file.CommitAsNew();
}

}  // namespace rastelo
