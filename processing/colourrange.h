#pragma once
// Which heights a picture's colours span: every finite height ("full"), all
// but a small share of outliers at both ends ("robust"), or a fixed range
// "MIN:MAX" in the image's unit. A robust range keeps a single spike, a
// particle of dust or a jump of the feedback from turning the rest of a map
// into one colour; heights outside the range take the colour of its ends,
// and the colour bar marks each end that clips.

#include <cstddef>
#include <string>
#include <string_view>

namespace rastelo {

enum class ColourRangeKind { Full, Robust, Fixed };

struct ColourRange {
  ColourRangeKind kind = ColourRangeKind::Full;
  double min = 0, max = 0;  // Fixed
  friend bool operator==(const ColourRange&, const ColourRange&) = default;
};

// The share of the finite heights a robust range leaves out at each end.
inline constexpr double kRobustShare = 0.002;

// "full", "robust" or "MIN:MAX" (finite, MIN < MAX); throws rastelo::Error
// saying what is wrong.
ColourRange ParseColourRange(std::string_view text);
std::string ColourRangeText(const ColourRange& range);

// The heights a picture shows.
struct ShownRange {
  double min = 0, max = 0;
  bool any = false;  // false: no finite height at all
  // Whether finite heights lie below min or above max.
  bool clippedLow = false, clippedHigh = false;
  double Span() const { return any ? max - min : 0; }
};

// The range of `count` samples at `samples`, in rows of `columns` (holes
// take no part). A robust range of an image of more than 65536 samples is
// found from an even subset of 65536 (statistics.h, SubsetStride).
template <typename T>
ShownRange FindShownRange(const T* samples, std::size_t count, const ColourRange& range,
                          std::size_t columns = 1);

// The amplitude text `zWert` ("523 a.u.", the height range of an image as
// its file names it) for a share `factor` of that range ("261.5 a.u." for
// 0.5): the caption of the heights shown of a levelled or clipped image. The
// text without its blanks for a factor of 1, and where it has no number
// ahead of its unit.
std::string ScaledAmplitudeText(std::string_view zWert, double factor);

}  // namespace rastelo
