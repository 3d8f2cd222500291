#pragma once
// Levelling of height images: the background a microscope adds to every
// scan (the tilt of the sample, the bow of the scanner, offsets between scan
// lines) taken off in a list of steps applied in order, written as text
// the same way on the command line, in the viewer, in Python and in the
// metadata of a levelled output:
//
//   plane                      subtract the least-squares plane
//   poly:DX[xDY]               subtract the least-squares polynomial of degree
//                              DX in x and DY in y (DY = DX when left out), 0..5
//   rows[:median|median-diff|mean|line]
//                              align the rows (scan lines; the fast axis runs
//                              along a row): subtract from each its median (the
//                              default), shift it by the median of its
//                              differences to the row before, subtract its
//                              mean, or subtract its least-squares line
//   mask[:K|height=H]          leave the samples standing out from the
//                              background (farther than K robust spreads from
//                              its median, K = 3 by default, or farther than
//                              the height H in the image's unit) out of every
//                              fit of the steps that follow
//   zero[:median|min]          shift so that the background's median (the
//                              default) or the image's minimum is 0
//
// e.g. "plane,rows" or "rows:median,plane,mask,rows,plane,zero".
// docs/processing.md gives the formulas.
//
// Samples that are not finite numbers (NaN, +-Inf) are holes: they take no
// part in any fit or statistic and stay as they are. Every step works on
// the image in place, in rows processed on all processors, with a result
// that does not depend on how many there are.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "heightmap/errors.h"
#include "heightmap/record.h"

namespace rastelo {

// A levelling text that is not one (the message says what is wrong).
struct LevelSyntaxError : Error {
  using Error::Error;
};

enum class LevelStepKind { Plane, Poly, Rows, Mask, Zero };
enum class RowAlignment { Median, MedianOfDifferences, Mean, Line };
enum class ZeroReference { Median, Minimum };

struct LevelStep {
  LevelStepKind kind = LevelStepKind::Plane;
  int degreeX = 1, degreeY = 1;                // poly
  RowAlignment rows = RowAlignment::Median;    // rows
  double threshold = 3;                        // mask: spreads, or a height
  bool thresholdIsHeight = false;              // mask
  ZeroReference zero = ZeroReference::Median;  // zero
  friend bool operator==(const LevelStep&, const LevelStep&) = default;
};

using Levelling = std::vector<LevelStep>;

// The highest polynomial degree `poly` takes on either axis.
inline constexpr int kMaxPolyDegree = 5;

// The steps of a levelling text; "" and "none" are no steps. Throws
// LevelSyntaxError naming the step that is not one.
Levelling ParseLevelling(std::string_view text);

// The text of a levelling in its shortest form ("none" for no steps), which
// ParseLevelling reads back to the same steps.
std::string LevellingText(const Levelling& steps);

// The levelling that shows molecules, particles and steps on a flat
// substrate best, as measured on generated images (docs/processing.md):
// the thumbnailer's default and the viewer's "recipe".
inline constexpr std::string_view kRecommendedLevelling = "rows,poly:2,mask,rows,poly:2,zero";

// Levels the columns x rows samples at `samples` (row after row) in place.
void LevelInPlace(double* samples, std::int32_t columns, std::int32_t rows, const Levelling& steps);

// Levels the samples at `source` into `out` (both columns x rows, apart):
// what copying and LevelInPlace give, with the first step reading the source
// where it can, so that the copy takes no pass of its own.
void LevelCopy(const double* source, double* out, std::int32_t columns, std::int32_t rows,
               const Levelling& steps);

// Sets Min and Max of a double record to those of its finite samples (0
// and 0 where there is none).
void UpdateExtremes(TSTPDouble& record);

// The heights of a record as doubles, levelled; sizes and texts as the
// record's, Min and Max those of the finite levelled samples (both 0 where
// there is none).
template <typename T>
TSTPDouble Levelled(const THeightMap<T>& record, const Levelling& steps) {
  TSTPDouble out;
  out.XWert = record.XWert;
  out.YWert = record.YWert;
  out.ZWert = record.ZWert;
  if (!record.HoldsItsSizes()) return out;
  out.Resize(record.SizeX, record.SizeY);
  if constexpr (std::is_same_v<T, double>) {
    LevelCopy(record.Data.data(), out.Data.data(), out.SizeX, out.SizeY, steps);
  } else {
    for (std::size_t i = 0; i < record.Data.size(); ++i)
      out.Data[i] = static_cast<double>(record.Data[i]);
    LevelInPlace(out.Data.data(), out.SizeX, out.SizeY, steps);
  }
  UpdateExtremes(out);
  return out;
}

// Levelled of a record not needed as read any more: the samples of a
// record of doubles are levelled where they are and move into the result
// (no copy of the image); other records are levelled as above.
template <typename T>
TSTPDouble Levelled(THeightMap<T>&& record, const Levelling& steps) {
  if constexpr (!std::is_same_v<T, double>) {
    return Levelled(static_cast<const THeightMap<T>&>(record), steps);
  } else {
    TSTPDouble out;
    out.XWert = std::move(record.XWert);
    out.YWert = std::move(record.YWert);
    out.ZWert = std::move(record.ZWert);
    if (!record.HoldsItsSizes()) return out;
    LevelInPlace(record.Data.data(), record.SizeX, record.SizeY, steps);
    out.SizeX = record.SizeX;
    out.SizeY = record.SizeY;
    out.Data = std::move(record.Data);
    UpdateExtremes(out);
    return out;
  }
}

}  // namespace rastelo
