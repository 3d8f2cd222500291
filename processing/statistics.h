#pragma once
// Order statistics of a set of finite samples: the median, the robust spread
// (the median absolute deviation scaled to a normal distribution's standard
// deviation) and quantiles. Each takes its values by reference and reorders
// them; none allocates.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <optional>
#include <vector>

namespace rastelo {

// The median: the middle value, or the mean of the two middle ones of an
// even count. 0 for no values.
inline double MedianOf(std::vector<double>& values) {
  const std::size_t n = values.size();
  if (n == 0) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(values.begin(), middle, values.end());
  const double upper = *middle;
  if (n % 2 == 1) return upper;
  const double lower = *std::max_element(values.begin(), middle);
  return lower + (upper - lower) / 2;
}

// The mean of the values of ranks `lowerRank` and `upperRank` (0 from the
// least, the same or one apart) among the `count` values at `values`, all
// within [low, high]; reorders them. The values are counted into buckets
// of equal width first (a bucket is a monotone function of the value, so
// that the buckets are in the values' order) and only those of the buckets
// holding the two ranks are selected among: a selection among a few dozen
// values instead of among all, whose comparisons branch at random.
inline double MiddleOfBracket(double* values, std::size_t count, std::size_t lowerRank,
                              std::size_t upperRank, double low, double high) {
  constexpr std::size_t kBuckets = 256, kFewest = 512;
  const double scale = static_cast<double>(kBuckets) / (high - low);
  if (count >= kFewest && high > low && std::isfinite(scale)) {
    auto bucket = [&](double value) {
      return std::min(kBuckets - 1, static_cast<std::size_t>((value - low) * scale));
    };
    std::size_t counts[kBuckets] = {};
    for (std::size_t i = 0; i < count; ++i) ++counts[bucket(values[i])];
    std::size_t first = 0, last = 0, before = 0, seen = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
      if (seen + counts[b] <= lowerRank) before = seen + counts[b], first = b + 1;
      seen += counts[b];
      if (seen > upperRank) {
        last = b;
        break;
      }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const double value = values[i];
      const std::size_t b = bucket(value);
      values[kept] = value;
      kept += (b >= first) & (b <= last);
    }
    count = kept;
    lowerRank -= before;
    upperRank -= before;
  }
  double* const upper = values + upperRank;
  std::nth_element(values, upper, values + count);
  if (lowerRank == upperRank) return *upper;
  const double lower = *std::max_element(values, upper);
  return lower + (*upper - lower) / 2;
}

// The median of the finite ones of `count` values at `data` for which
// keep(i) holds (NaN and the infinities take no part; nullopt when none is
// left), found without a copy of them where there are many: an even sample
// of up to 127 brackets the median (about 2.8 standard errors of the sample
// median's rank either side of its middle, ranks 47 to 79 of 127, for any
// distribution), one pass counts the values kept below the bracket and
// gathers those within it into `scratch`, and the median is selected among
// those alone (about a quarter). Where the bracket misses the median, or
// there are few values, the values kept are copied into `scratch` and the
// median selected among all: the result is always the median itself.
template <typename Keep>
std::optional<double> MedianOfFiniteWhere(const double* data, std::size_t count,
                                          std::vector<double>& scratch, Keep keep) {
  constexpr std::size_t kSample = 127, kLeast = 2048, kFewest = 32;
  auto plain = [&]() -> std::optional<double> {
    scratch.clear();
    for (std::size_t i = 0; i < count; ++i)
      if (std::isfinite(data[i]) && keep(i)) scratch.push_back(data[i]);
    if (scratch.empty()) return std::nullopt;
    return MedianOf(scratch);
  };
  if (count < kLeast) return plain();
  double sample[kSample];
  std::size_t taken = 0;
  for (std::size_t i = 0; i < kSample; ++i) {
    const std::size_t at = i * (count - 1) / (kSample - 1);
    if (std::isfinite(data[at]) && keep(at)) sample[taken++] = data[at];
  }
  if (taken < kFewest) return plain();  // mostly holes or left out: the plain way
  std::sort(sample, sample + taken);
  const std::size_t middle = taken / 2;
  const auto reach = static_cast<std::size_t>(1.42 * std::sqrt(static_cast<double>(taken)));
  const double low = sample[middle - reach], high = sample[std::min(middle + reach, taken - 1)];
  scratch.resize(count);
  std::size_t below = 0, within = 0, kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double value = data[i];
    const bool used = (value - value == 0) & static_cast<bool>(keep(i));
    kept += used;
    below += used & (value < low);
    scratch[within] = value;
    within += used & (value >= low) & (value <= high);
  }
  if (kept == 0) return std::nullopt;
  const std::size_t lowerRank = (kept - 1) / 2, upperRank = kept / 2;
  if (below > lowerRank || below + within <= upperRank) return plain();
  return MiddleOfBracket(scratch.data(), within, lowerRank - below, upperRank - below, low, high);
}

// The median of the finite ones of `count` values at `data`; 0 when none is
// finite.
inline double MedianOfFinite(const double* data, std::size_t count, std::vector<double>& scratch) {
  return MedianOfFiniteWhere(data, count, scratch, [](std::size_t) { return true; }).value_or(0);
}

// The median of many values (reordered, or not at all).
inline double MedianOfMany(std::vector<double>& values, std::vector<double>& scratch) {
  return MedianOfFinite(values.data(), values.size(), scratch);
}

inline double Mean(const std::vector<double>& values) {
  if (values.empty()) return 0;
  double sum = 0;
  for (const double value : values) sum += value;
  return sum / static_cast<double>(values.size());
}

// The step between the samples of an even subset of at most `most` of
// `count` samples laid out in rows of `columns`: a step that shares no
// factor with the row length, so that the subset passes through every
// column rather than through the same few of every row.
inline std::size_t SubsetStride(std::size_t count, std::size_t columns, std::size_t most) {
  std::size_t stride = std::max<std::size_t>(1, (count + most - 1) / most);
  if (stride > 1)
    while (std::gcd(stride, std::max<std::size_t>(columns, 1)) != 1) ++stride;
  return stride;
}

struct Spread {
  double median = 0;
  double sigma = 0;  // 1.4826 x the median absolute deviation
};

// For normally distributed values, sigma estimates their standard deviation,
// and values far out (features on a background) barely move it.
inline Spread RobustSpread(std::vector<double>& values) {
  Spread spread;
  spread.median = MedianOf(values);
  for (double& value : values) value = std::abs(value - spread.median);
  spread.sigma = 1.4826 * MedianOf(values);
  return spread;
}

// The value below which a share `p` (0..1) of the values lies: the order
// statistic at rank p (n - 1), interpolated between neighbours.
inline double Quantile(std::vector<double>& values, double p) {
  const std::size_t n = values.size();
  if (n == 0) return 0;
  const double rank = std::clamp(p, 0.0, 1.0) * static_cast<double>(n - 1);
  const auto below = static_cast<std::size_t>(std::floor(rank));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(below),
                   values.end());
  const double low = values[below];
  if (below + 1 >= n) return low;
  const double high =
      *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(below) + 1, values.end());
  return low + (high - low) * (rank - static_cast<double>(below));
}

}  // namespace rastelo
