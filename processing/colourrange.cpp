/*
 * Reads and writes the choice of a picture's colour range, finds the heights that choice shows,
 * and rescales an amplitude caption. FindShownRange first takes the extremes of the finite
 * samples, lets a fixed or robust choice replace them, and then compares the two to tell which end
 * clips. ScaledAmplitudeText works on text alone and shares no state with the rest.
 */
#include "processing/colourrange.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "heightmap/errors.h"
#include "processing/quoted.h"
#include "processing/statistics.h"

namespace rastelo {

namespace {

// from_chars accepts inf and nan and stops quietly at trailing characters, so both are ruled out
// here; a leading plus or blank fails.
bool ReadNumber(std::string_view text, double& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

std::string NumberText(double value) {
  char text[32];
  // Gives the shortest digits that read back as the same double, so ParseColourRange recovers a
  // fixed range exactly.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string("?");
}

// The robust range's quantiles are those of an even subset of at most this
// many samples: the 0.2 % quantile of 65536 is their 131st value.
constexpr std::size_t kRangeSamples = std::size_t{1} << 16;

}  // namespace

ColourRange ParseColourRange(std::string_view text) {
  if (text == "full") return {};
  if (text == "robust") return {ColourRangeKind::Robust};
  // The colon that parts the numbers: not one of an exponent's sign.
  const std::size_t colon = text.find(':');
  ColourRange range{ColourRangeKind::Fixed};
  // The npos test must come first: colon + 1 would wrap to 0 and read the whole text as MAX.
  if (colon == std::string_view::npos || !ReadNumber(text.substr(0, colon), range.min) ||
      !ReadNumber(text.substr(colon + 1), range.max) || !(range.min < range.max))
    throw Error("colour range " + QuotedArgument(text) +
                ": full, robust, or MIN:MAX with MIN below MAX (e.g. -2e-9:5e-9)");
  return range;
}

std::string ColourRangeText(const ColourRange& range) {
  switch (range.kind) {
    case ColourRangeKind::Full:
      return "full";
    case ColourRangeKind::Robust:
      return "robust";
    case ColourRangeKind::Fixed:
      break;
  }
  return NumberText(range.min) + ":" + NumberText(range.max);
}

template <typename T>
ShownRange FindShownRange(const T* samples, std::size_t count, const ColourRange& choice,
                          std::size_t columns) {
  auto finite = [](double value) {
    if constexpr (std::is_floating_point_v<T>) return std::isfinite(value);
    return true;
  };
  ShownRange shown;
  double low = INFINITY, high = -INFINITY;
  for (std::size_t i = 0; i < count; ++i) {
    const double value = static_cast<double>(samples[i]);
    if (!finite(value)) continue;
    low = std::min(low, value);
    high = std::max(high, value);
  }
  // The bounds are still the reversed infinities when no sample was finite; any then stays false.
  if (!(low <= high)) return shown;
  shown = {low, high, true};
  if (choice.kind == ColourRangeKind::Fixed) {
    shown.min = choice.min;
    shown.max = choice.max;
  } else if (choice.kind == ColourRangeKind::Robust) {
    // Only the quantiles use the subset; low and high come from the full pass, so an outlier the
    // stride skips can still set a clip flag.
    const std::size_t stride = SubsetStride(count, columns, kRangeSamples);
    std::vector<double> values;
    values.reserve(std::min(count, kRangeSamples));
    for (std::size_t i = 0; i < count; i += stride) {
      const double value = static_cast<double>(samples[i]);
      if (finite(value)) values.push_back(value);
    }
    // The subset may meet nothing but holes although the image has a finite sample; the full range
    // then stays.
    if (!values.empty()) {
      const double top = Quantile(values, 1 - kRobustShare);
      const double bottom = Quantile(values, kRobustShare);
      // An image of (nearly) one level keeps its full range.
      if (bottom < top) {
        shown.min = bottom;
        shown.max = top;
      }
    }
  }
  // A fixed 0:5 over heights -1 to 4 sets clippedLow alone, and max stays 5.
  shown.clippedLow = low < shown.min;
  shown.clippedHigh = high > shown.max;
  return shown;
}

std::string ScaledAmplitudeText(std::string_view zWert, double factor) {
  const std::size_t first = zWert.find_first_not_of(' ');
  const std::string text =
      first == std::string_view::npos
          ? std::string()
          : std::string(zWert.substr(first, zWert.find_last_not_of(' ') + 1 - first));
  if (factor == 1 || !std::isfinite(factor)) return text;
  const std::size_t end = text.find_first_not_of("+-0123456789.eE");
  if (end == 0) return text;
  const std::string number = text.substr(0, end);
  char* stop = nullptr;
  const double value = std::strtod(number.c_str(), &stop);
  // The character set also lets through what is not one number: "1-2 nm" gives "1-2", strtod stops
  // after the 1, and the text is returned unscaled.
  if (stop != number.c_str() + number.size() || !std::isfinite(value)) return text;
  char scaled[32];
  // Keeps four significant digits: "523 a.u." at 0.123 becomes 64.33, and the unit follows with
  // its blank.
  std::snprintf(scaled, sizeof scaled, "%.4g", value * factor);
  return scaled + (end == std::string::npos ? std::string() : text.substr(end));
}

// The template's body is in this source file, so a sample type used elsewhere needs its own line
// here to link.
template ShownRange FindShownRange(const double*, std::size_t, const ColourRange&, std::size_t);
template ShownRange FindShownRange(const float*, std::size_t, const ColourRange&, std::size_t);
template ShownRange FindShownRange(const std::int16_t*, std::size_t, const ColourRange&,
                                   std::size_t);
template ShownRange FindShownRange(const std::uint16_t*, std::size_t, const ColourRange&,
                                   std::size_t);
template ShownRange FindShownRange(const std::int32_t*, std::size_t, const ColourRange&,
                                   std::size_t);

}  // namespace rastelo
