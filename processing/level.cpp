#include "processing/level.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "processing/parallelrows.h"
#include "processing/quoted.h"
#include "processing/statistics.h"

namespace rastelo {

namespace {

// ---------------------------------------------------------------------------
// The text of the steps.

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

[[noreturn]] void Bad(std::string_view step, std::string_view why) {
  throw LevelSyntaxError("levelling step " + QuotedArgument(step) + ": " + std::string(why));
}

std::optional<double> Number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<int> Degree(std::string_view text) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 ||
      value > kMaxPolyDegree)
    return std::nullopt;
  return value;
}

LevelStep ParseStep(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::string_view name = Trim(text.substr(0, colon));
  const bool hasArgument = colon != std::string_view::npos;
  const std::string_view argument = hasArgument ? Trim(text.substr(colon + 1)) : "";
  LevelStep step;
  if (name == "plane") {
    if (hasArgument) Bad(text, "plane takes no argument");
    step.kind = LevelStepKind::Plane;
  } else if (name == "poly") {
    step.kind = LevelStepKind::Poly;
    const std::size_t x = argument.find('x');
    const auto dx = Degree(argument.substr(0, x));
    const auto dy = x == std::string_view::npos ? dx : Degree(argument.substr(x + 1));
    if (!dx || !dy)
      Bad(text, "poly takes the degrees in x and y, 0 to " + std::to_string(kMaxPolyDegree) +
                    ", as poly:DX or poly:DXxDY (e.g. poly:2 or poly:3x1)");
    step.degreeX = *dx;
    step.degreeY = *dy;
  } else if (name == "rows") {
    step.kind = LevelStepKind::Rows;
    if (!hasArgument || argument == "median")
      step.rows = RowAlignment::Median;
    else if (argument == "median-diff")
      step.rows = RowAlignment::MedianOfDifferences;
    else if (argument == "mean")
      step.rows = RowAlignment::Mean;
    else if (argument == "line")
      step.rows = RowAlignment::Line;
    else
      Bad(text, "rows aligns by median, median-diff, mean or line");
  } else if (name == "mask") {
    step.kind = LevelStepKind::Mask;
    std::string_view value = argument;
    if (value.starts_with("height=")) {
      step.thresholdIsHeight = true;
      value.remove_prefix(7);
    }
    if (hasArgument) {
      const auto threshold = Number(value);
      if (!threshold || !(*threshold > 0))
        Bad(text,
            "mask takes a positive number of spreads (mask:3) or a height in the image's unit "
            "(mask:height=2e-9)");
      step.threshold = *threshold;
    }
  } else if (name == "zero") {
    step.kind = LevelStepKind::Zero;
    if (!hasArgument || argument == "median")
      step.zero = ZeroReference::Median;
    else if (argument == "min")
      step.zero = ZeroReference::Minimum;
    else
      Bad(text, "zero sets the median or the min to 0");
  } else {
    Bad(text, "not a step (the steps are plane, poly, rows, mask and zero)");
  }
  return step;
}

std::string NumberText(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string("?");
}

std::string StepText(const LevelStep& step) {
  switch (step.kind) {
    case LevelStepKind::Plane:
      return "plane";
    case LevelStepKind::Poly: {
      std::string text = "poly:";
      text += std::to_string(step.degreeX);
      if (step.degreeY != step.degreeX) {
        text += 'x';
        text += std::to_string(step.degreeY);
      }
      return text;
    }
    case LevelStepKind::Rows:
      switch (step.rows) {
        case RowAlignment::Median:
          return "rows";
        case RowAlignment::MedianOfDifferences:
          return "rows:median-diff";
        case RowAlignment::Mean:
          return "rows:mean";
        case RowAlignment::Line:
          return "rows:line";
      }
      break;
    case LevelStepKind::Mask:
      if (step.thresholdIsHeight) return "mask:height=" + NumberText(step.threshold);
      return step.threshold == 3 ? "mask" : "mask:" + NumberText(step.threshold);
    case LevelStepKind::Zero:
      return step.zero == ZeroReference::Minimum ? "zero:min" : "zero";
  }
  return {};
}

// ---------------------------------------------------------------------------
// The image being levelled, and which of its samples the fits take.

// A row of the mask: one bit a sample, set where the sample is left out.
using MaskWord = std::uint64_t;
inline bool Masked(const MaskWord* mask, std::int32_t x) {
  return (mask[static_cast<std::uint32_t>(x) >> 6] >> (static_cast<std::uint32_t>(x) & 63)) & 1;
}

struct Image {
  double* z;
  std::int32_t columns, rows;
  // Where the samples are read from until the first step that writes them:
  // the image being copied (LevelCopy), or z itself.
  const double* source = nullptr;
  // Once a mask step ran: a bit a sample, each row in words of its own (so
  // that the rows of the mask are written on threads of their own), 1/64 of
  // the image's memory.
  std::vector<MaskWord> masked;

  std::size_t Count() const { return std::size_t(columns) * std::size_t(rows); }
  std::size_t MaskWords() const { return (std::size_t(columns) + 63) / 64; }
  double* Row(std::int32_t y) const { return z + std::size_t(y) * std::size_t(columns); }
  const double* SourceRow(std::int32_t y) const {
    return (source ? source : z) + std::size_t(y) * std::size_t(columns);
  }
  const MaskWord* MaskRow(std::int32_t y) const {
    return masked.empty() ? nullptr : masked.data() + std::size_t(y) * MaskWords();
  }
};

// A sample takes part in a fit when it is a finite number and not masked.
inline bool Usable(double value, const MaskWord* mask, std::int32_t x) {
  return std::isfinite(value) && !(mask && Masked(mask, x));
}

// The samples of the image the statistics of a step are taken from: every
// usable one, or, in an image of more than kStatisticsSamples, every n-th,
// so that no statistic needs a copy of a large image, and a median takes a
// few hundred microseconds (of 65536 normally distributed samples, it is
// within 0.005 standard deviations of the whole image's).
constexpr std::size_t kStatisticsSamples = std::size_t{1} << 16;

std::vector<double> StatisticsSample(const Image& image, bool withMask) {
  const std::size_t count = image.Count();
  const std::size_t stride =
      SubsetStride(count, static_cast<std::size_t>(image.columns), kStatisticsSamples);
  std::vector<double> values;
  values.reserve(std::min(count, kStatisticsSamples));
  const auto w = static_cast<std::size_t>(image.columns);
  for (std::size_t i = 0; i < count; i += stride) {
    const double value = image.z[i];
    if (!std::isfinite(value)) continue;
    if (withMask && !image.masked.empty() &&
        Masked(image.MaskRow(static_cast<std::int32_t>(i / w)), static_cast<std::int32_t>(i % w)))
      continue;
    values.push_back(value);
  }
  return values;
}

// ---------------------------------------------------------------------------
// Polynomial backgrounds: least squares in Legendre polynomials of the
// coordinates scaled to [-1, 1], whose normal equations stay well
// conditioned for every degree offered.

// The coordinate of sample k of n on [-1, 1] (0 for a single sample).
double Scaled(std::int32_t k, std::int32_t n) {
  return n > 1 ? (2.0 * k - (n - 1)) / (n - 1) : 0.0;
}

// P_0(t) .. P_degree(t) for each of n coordinates: table[i * n + k].
std::vector<double> LegendreTable(int degree, std::int32_t n) {
  std::vector<double> table(std::size_t(degree + 1) * std::size_t(n));
  for (std::int32_t k = 0; k < n; ++k) {
    const double t = Scaled(k, n);
    double previous = 1, current = t;
    table[k] = 1;
    if (degree >= 1) table[std::size_t(n) + k] = t;
    for (int i = 1; i < degree; ++i) {
      const double next = ((2 * i + 1) * t * current - i * previous) / (i + 1);
      previous = current;
      current = next;
      table[std::size_t(i + 1) * std::size_t(n) + k] = next;
    }
  }
  return table;
}

struct Term {
  int i, j;  // P_i(x) P_j(y)
};

// Solves the symmetric positive semi-definite system G c = b in place by
// Gaussian elimination; a pivot that falls to a tiny share of its diagonal
// (a term the usable samples cannot tell from the others, as a slope in x
// of an image whose samples lie in one column) drops its term: its
// coefficient is 0.
std::vector<double> SolveNormal(std::vector<double> g, std::vector<double> b, std::size_t n) {
  std::vector<double> diagonal(n);
  for (std::size_t k = 0; k < n; ++k) diagonal[k] = g[k * n + k];
  std::vector<bool> dropped(n, false);
  for (std::size_t k = 0; k < n; ++k) {
    const double pivot = g[k * n + k];
    if (!(pivot > 1e-11 * diagonal[k])) {
      dropped[k] = true;
      for (std::size_t r = 0; r < n; ++r) g[k * n + r] = g[r * n + k] = 0;
      b[k] = 0;
      continue;
    }
    for (std::size_t r = k + 1; r < n; ++r) {
      const double factor = g[r * n + k] / pivot;
      if (factor == 0) continue;
      for (std::size_t c = k; c < n; ++c) g[r * n + c] -= factor * g[k * n + c];
      b[r] -= factor * b[k];
    }
  }
  std::vector<double> c(n, 0.0);
  for (std::size_t k = n; k-- > 0;) {
    if (dropped[k]) continue;
    double sum = b[k];
    for (std::size_t r = k + 1; r < n; ++r) sum -= g[k * n + r] * c[r];
    c[k] = sum / g[k * n + k];
  }
  return c;
}

void AlignRow(double* row, const MaskWord* mask, std::int32_t w, RowAlignment how,
              std::vector<double>& values, std::vector<double>& scratch);

// Subtracts the least-squares fit of the terms (degrees up to dx in x, dy
// in y) from every sample; with `thenRows`, aligns each row so right after
// its background is off, while the row is still in the cache (the steps
// "plane,rows" in one pass over the image instead of two).
void SubtractPolynomial(Image& image, const std::vector<Term>& terms, int dx, int dy,
                        std::optional<RowAlignment> thenRows) {
  const std::int32_t w = image.columns, h = image.rows;
  const std::size_t px = std::size_t(dx) + 1, nt = terms.size();
  const std::vector<double> p = LegendreTable(dx, w), q = LegendreTable(dy, h);
  // The moments sum P_i P_k over a whole row.
  std::vector<double> fullMoments(px * px, 0.0);
  for (std::size_t i = 0; i < px; ++i)
    for (std::size_t k = 0; k < px; ++k)
      for (std::int32_t x = 0; x < w; ++x) fullMoments[i * px + k] += p[i * w + x] * p[k * w + x];

  // Per row: sum P_i z over its usable samples, and sum P_i P_k over them.
  const std::size_t slot = px + px * px;
  std::vector<double> perRow(std::size_t(h) * slot, 0.0);
  ForRowBlocks(h, w, [&](std::int32_t first, std::int32_t last) {
    for (std::int32_t y = first; y < last; ++y) {
      const double* row = image.SourceRow(y);
      const MaskWord* mask = image.MaskRow(y);
      double* rhs = perRow.data() + std::size_t(y) * slot;
      double* moments = rhs + px;
      std::copy(fullMoments.begin(), fullMoments.end(), moments);
      if (px == 2 && !mask) {
        // A plane without a mask, the common case: four sums of each kind
        // side by side (the additions then overlap), and no branch (a hole
        // adds 0 and counts among the samples left out).
        const double* p1 = p.data() + w;
        double s0[4] = {}, s1[4] = {}, out0[4] = {}, out1[4] = {}, out2[4] = {};
        std::int32_t x = 0;
        auto add = [&](int k, std::int32_t at) {
          const double value = row[at];
          const bool finite = value - value == 0;
          const double t = p1[at];
          s0[k] += finite ? value : 0.0;
          s1[k] += finite ? t * value : 0.0;
          out0[k] += finite ? 0.0 : 1.0;
          out1[k] += finite ? 0.0 : t;
          out2[k] += finite ? 0.0 : t * t;
        };
        for (; x + 4 <= w; x += 4)
          for (int k = 0; k < 4; ++k) add(k, x + k);
        for (int k = 0; x < w; ++x, ++k) add(k, x);
        rhs[0] = (s0[0] + s0[1]) + (s0[2] + s0[3]);
        rhs[1] = (s1[0] + s1[1]) + (s1[2] + s1[3]);
        moments[0] -= (out0[0] + out0[1]) + (out0[2] + out0[3]);
        moments[1] -= (out1[0] + out1[1]) + (out1[2] + out1[3]);
        moments[3] -= (out2[0] + out2[1]) + (out2[2] + out2[3]);
        moments[2] = moments[1];
        continue;
      }
      if (px == 2) {  // a plane with a mask
        double s0 = 0, s1 = 0;
        const double* p1 = p.data() + w;
        for (std::int32_t x = 0; x < w; ++x) {
          const double value = row[x];
          if (Usable(value, mask, x)) {
            s0 += value;
            s1 += p1[x] * value;
          } else {
            moments[0] -= 1;
            moments[1] -= p1[x];
            moments[3] -= p1[x] * p1[x];
          }
        }
        moments[2] = moments[1];
        rhs[0] = s0;
        rhs[1] = s1;
        continue;
      }
      for (std::int32_t x = 0; x < w; ++x) {
        const double value = row[x];
        if (Usable(value, mask, x)) {
          for (std::size_t i = 0; i < px; ++i) rhs[i] += p[i * w + x] * value;
        } else {
          for (std::size_t i = 0; i < px; ++i)
            for (std::size_t k = 0; k < px; ++k) moments[i * px + k] -= p[i * w + x] * p[k * w + x];
        }
      }
    }
  });

  // The normal equations, summed over the rows in order.
  std::vector<double> g(nt * nt, 0.0), b(nt, 0.0);
  for (std::int32_t y = 0; y < h; ++y) {
    const double* rhs = perRow.data() + std::size_t(y) * slot;
    const double* moments = rhs + px;
    for (std::size_t a = 0; a < nt; ++a) {
      const double qa = q[std::size_t(terms[a].j) * h + y];
      b[a] += qa * rhs[terms[a].i];
      for (std::size_t c = a; c < nt; ++c)
        g[a * nt + c] +=
            qa * q[std::size_t(terms[c].j) * h + y] * moments[terms[a].i * px + terms[c].i];
    }
  }
  for (std::size_t a = 0; a < nt; ++a)
    for (std::size_t c = 0; c < a; ++c) g[a * nt + c] = g[c * nt + a];
  const std::vector<double> coefficients = SolveNormal(std::move(g), std::move(b), nt);

  // Each row takes off sum_i a_i(y) P_i(x), a_i(y) = sum_j c_ij P_j(y).
  // Holes stay holes: NaN and the infinities minus a number are themselves.
  ForRowBlocks(h, w, [&](std::int32_t first, std::int32_t last) {
    std::vector<double> a(px), values, scratch;
    for (std::int32_t y = first; y < last; ++y) {
      std::fill(a.begin(), a.end(), 0.0);
      for (std::size_t t = 0; t < nt; ++t)
        a[terms[t].i] += coefficients[t] * q[std::size_t(terms[t].j) * h + y];
      double* row = image.Row(y);
      const double* in = image.SourceRow(y);
      if (px == 2) {
        const double* p1 = p.data() + w;
        for (std::int32_t x = 0; x < w; ++x) row[x] = in[x] - (a[0] + a[1] * p1[x]);
      } else {
        for (std::int32_t x = 0; x < w; ++x) {
          double background = 0;
          for (std::size_t i = 0; i < px; ++i) background += a[i] * p[i * w + x];
          row[x] = in[x] - background;
        }
      }
      if (thenRows) AlignRow(row, image.MaskRow(y), w, *thenRows, values, scratch);
    }
  });
  image.source = nullptr;  // the samples are in z now
}

void Plane(Image& image, std::optional<RowAlignment> thenRows) {
  // A degree the image has too few columns or rows for is left out.
  const int dx = image.columns > 1 ? 1 : 0, dy = image.rows > 1 ? 1 : 0;
  std::vector<Term> terms{{0, 0}};
  if (dx) terms.push_back({1, 0});
  if (dy) terms.push_back({0, 1});
  SubtractPolynomial(image, terms, dx, dy, thenRows);
}

void Poly(Image& image, int degreeX, int degreeY, std::optional<RowAlignment> thenRows) {
  const int dx = std::min(degreeX, image.columns - 1), dy = std::min(degreeY, image.rows - 1);
  std::vector<Term> terms;
  for (int j = 0; j <= dy; ++j)
    for (int i = 0; i <= dx; ++i) terms.push_back({i, j});
  SubtractPolynomial(image, terms, dx, dy, thenRows);
}

// ---------------------------------------------------------------------------
// Row alignment.

// The usable samples of a row into `values`; where the mask leaves none,
// the finite ones.
void UsableOfRow(const double* row, const MaskWord* mask, std::int32_t w,
                 std::vector<double>& values) {
  values.clear();
  for (std::int32_t x = 0; x < w; ++x)
    if (Usable(row[x], mask, x)) values.push_back(row[x]);
  if (values.empty() && mask)
    for (std::int32_t x = 0; x < w; ++x)
      if (std::isfinite(row[x])) values.push_back(row[x]);
}

// The shift of each row for median, mean and line alignment: a constant,
// or (line) a constant and a slope in the scaled coordinate.
// Aligns one row by median, mean or line (the work of AlignRows for a row).
void AlignRow(double* row, const MaskWord* mask, std::int32_t w, RowAlignment how,
              std::vector<double>& values, std::vector<double>& scratch) {
  if (how == RowAlignment::Line) {
    // The least-squares line a + b t over the usable samples, t scaled.
    double n = 0, st = 0, stt = 0, sz = 0, stz = 0;
    auto add = [&](bool withMask) {
      for (std::int32_t x = 0; x < w; ++x)
        if (withMask ? Usable(row[x], mask, x) : std::isfinite(row[x])) {
          const double t = Scaled(x, w);
          n += 1;
          st += t;
          stt += t * t;
          sz += row[x];
          stz += t * row[x];
        }
    };
    add(true);
    if (n == 0 && mask) add(false);
    if (n == 0) return;
    const double det = n * stt - st * st;
    double a = sz / n, b = 0;
    if (det > 1e-12 * n * stt) {
      b = (n * stz - st * sz) / det;
      a = (sz - b * st) / n;
    }
    for (std::int32_t x = 0; x < w; ++x) row[x] -= a + b * Scaled(x, w);
    return;
  }
  double shift = 0;
  if (how == RowAlignment::Median && !mask) {
    // No mask: the median of the row's finite samples, read in place.
    if (std::none_of(row, row + w, [](double z) { return std::isfinite(z); })) return;
    shift = MedianOfFinite(row, std::size_t(w), scratch);
  } else {
    UsableOfRow(row, mask, w, values);
    if (values.empty()) return;
    shift = how == RowAlignment::Mean ? Mean(values) : MedianOfMany(values, scratch);
  }
  for (std::int32_t x = 0; x < w; ++x) row[x] -= shift;
}

// Each row shifted by its median or mean, or less its least-squares line.
void AlignRows(Image& image, RowAlignment how) {
  const std::int32_t w = image.columns;
  ForRowBlocks(image.rows, w, [&](std::int32_t first, std::int32_t last) {
    std::vector<double> values, scratch;
    values.reserve(std::size_t(w));
    for (std::int32_t y = first; y < last; ++y) {
      double* row = image.Row(y);
      // From the image being copied: the row's copy while it is in the cache.
      if (image.source) std::copy(image.SourceRow(y), image.SourceRow(y) + w, row);
      AlignRow(row, image.MaskRow(y), w, how, values, scratch);
    }
  });
  image.source = nullptr;
}

// The median of the differences of row y to row r over the columns usable in
// both (finite in both where the mask leaves none); nullopt without any.
std::optional<double> MedianDifference(const Image& image, std::int32_t y, std::int32_t r,
                                       std::vector<double>& values, std::vector<double>& scratch) {
  const std::int32_t w = image.columns;
  const double *row = image.Row(y), *other = image.Row(r);
  const MaskWord *mask = image.MaskRow(y), *maskOther = image.MaskRow(r);
  values.clear();
  for (std::int32_t x = 0; x < w; ++x)
    if (Usable(row[x], mask, x) && Usable(other[x], maskOther, x))
      values.push_back(row[x] - other[x]);
  if (values.empty() && mask)
    for (std::int32_t x = 0; x < w; ++x)
      if (std::isfinite(row[x]) && std::isfinite(other[x])) values.push_back(row[x] - other[x]);
  if (values.empty()) return std::nullopt;
  return MedianOfMany(values, scratch);
}

// Each row shifted by the median of its differences to the row before, over
// the columns usable in both; a row that shares no such column with the row
// before is matched to the nearest row above it that does (a scan line of
// holes is passed over). The shifts then have a median of 0.
void AlignRowsByDifferences(Image& image) {
  constexpr std::int32_t kFarthest = 16;  // rows looked back over
  const std::int32_t w = image.columns, h = image.rows;
  std::vector<std::optional<double>> step(static_cast<std::size_t>(h));
  ForRowBlocks(h, w, [&](std::int32_t first, std::int32_t last) {
    std::vector<double> values, scratch;
    values.reserve(std::size_t(w));
    for (std::int32_t y = std::max(first, 1); y < last; ++y)
      step[y] = MedianDifference(image, y, y - 1, values, scratch);
  });
  std::vector<double> shift(std::size_t(h), 0.0), values, scratch;
  for (std::int32_t y = 1; y < h; ++y) {
    shift[y] = shift[y - 1];
    if (step[y]) {
      shift[y] += *step[y];
      continue;
    }
    for (std::int32_t r = y - 2; r >= std::max(0, y - kFarthest); --r)
      if (const auto d = MedianDifference(image, y, r, values, scratch)) {
        shift[y] = shift[r] + *d;
        break;
      }
  }
  std::vector<double> sorted = shift;
  const double middle = MedianOf(sorted);
  ForRowBlocks(h, w, [&](std::int32_t first, std::int32_t last) {
    for (std::int32_t y = first; y < last; ++y) {
      double* row = image.Row(y);
      const double s = shift[y] - middle;
      for (std::int32_t x = 0; x < w; ++x) row[x] -= s;
    }
  });
}

// ---------------------------------------------------------------------------
// The mask and the zero.

// Masks the samples farther from the background's median than the
// threshold, and their eight neighbours, whose slopes belong to the same
// feature. The median and spread are those of the finite samples, then once
// more of those the first threshold kept.
void Mask(Image& image, const LevelStep& step) {
  std::vector<double> values = StatisticsSample(image, false);
  if (values.empty()) {
    image.masked.clear();
    return;
  }
  double median = 0, threshold = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass > 0) {
      std::erase_if(values, [&](double v) { return !(std::abs(v - median) <= threshold); });
      if (values.empty()) break;
    }
    std::vector<double> scratch = values;
    const Spread spread = RobustSpread(scratch);
    median = spread.median;
    threshold = step.thresholdIsHeight ? step.threshold : step.threshold * spread.sigma;
  }
  // Each row's mask from the samples of its own row and the rows beside it,
  // so that rows are marked independently, each block on its own thread.
  const std::int32_t w = image.columns, h = image.rows;
  image.masked.assign(image.MaskWords() * std::size_t(h), 0);
  auto standsOut = [&](double z) {
    return std::isfinite(z) && !(std::abs(z - median) <= threshold);
  };
  ForRowBlocks(h, w, [&](std::int32_t first, std::int32_t last) {
    // Whether any of the three samples around column x of a row stands out.
    std::vector<std::uint8_t> near[3];
    auto spread = [&](std::int32_t y, std::vector<std::uint8_t>& out) {
      out.assign(static_cast<std::size_t>(w), 0);
      if (y < 0 || y >= h) return;
      const double* row = image.Row(y);
      for (std::int32_t x = 0; x < w; ++x)
        if (standsOut(row[x])) {
          out[x] = 1;
          if (x > 0) out[x - 1] = 1;
          if (x + 1 < w) out[x + 1] = 1;
        }
    };
    spread(first - 1, near[0]);
    spread(first, near[1]);
    for (std::int32_t y = first; y < last; ++y) {
      spread(y + 1, near[2]);
      MaskWord* mask = image.masked.data() + std::size_t(y) * image.MaskWords();
      for (std::int32_t x = 0; x < w; ++x)
        if (near[0][x] | near[1][x] | near[2][x])
          mask[static_cast<std::uint32_t>(x) >> 6] |= MaskWord{1}
                                                      << (static_cast<std::uint32_t>(x) & 63);
      std::swap(near[0], near[1]);
      std::swap(near[1], near[2]);
    }
  });
}

void Zero(Image& image, ZeroReference reference) {
  double level = 0;
  if (reference == ZeroReference::Minimum) {
    level = INFINITY;
    for (std::size_t i = 0; i < image.Count(); ++i)
      if (std::isfinite(image.z[i])) level = std::min(level, image.z[i]);
    if (!std::isfinite(level)) return;
  } else {
    std::vector<double> values = StatisticsSample(image, true);
    if (values.empty()) values = StatisticsSample(image, false);
    if (values.empty()) return;
    level = MedianOf(values);
  }
  ForRowBlocks(image.rows, image.columns, [&](std::int32_t first, std::int32_t last) {
    for (std::int32_t y = first; y < last; ++y) {
      double* row = image.Row(y);
      for (std::int32_t x = 0; x < image.columns; ++x) row[x] -= level;
    }
  });
}

}  // namespace

Levelling ParseLevelling(std::string_view text) {
  Levelling steps;
  text = Trim(text);
  if (text.empty() || text == "none") return steps;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view step = Trim(text.substr(0, comma));
    if (step.empty()) throw LevelSyntaxError("levelling: an empty step between commas");
    steps.push_back(ParseStep(step));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return steps;
}

std::string LevellingText(const Levelling& steps) {
  if (steps.empty()) return "none";
  std::string text;
  for (const LevelStep& step : steps) {
    if (!text.empty()) text += ',';
    text += StepText(step);
  }
  return text;
}

namespace {

void Level(Image& image, const Levelling& steps) {
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const LevelStep& step = steps[k];
    // A background step followed by a row alignment of each row on its own
    // takes both in one pass.
    std::optional<RowAlignment> thenRows;
    if ((step.kind == LevelStepKind::Plane || step.kind == LevelStepKind::Poly) &&
        k + 1 < steps.size() && steps[k + 1].kind == LevelStepKind::Rows &&
        steps[k + 1].rows != RowAlignment::MedianOfDifferences) {
      thenRows = steps[k + 1].rows;
      ++k;
    }
    // Only fits and row alignments read a source of their own; before any
    // other step the copy is made.
    const bool readsSource =
        step.kind == LevelStepKind::Plane || step.kind == LevelStepKind::Poly ||
        (step.kind == LevelStepKind::Rows && step.rows != RowAlignment::MedianOfDifferences);
    if (image.source && !readsSource) {
      std::copy(image.source, image.source + image.Count(), image.z);
      image.source = nullptr;
    }
    switch (step.kind) {
      case LevelStepKind::Plane:
        Plane(image, thenRows);
        break;
      case LevelStepKind::Poly:
        Poly(image, step.degreeX, step.degreeY, thenRows);
        break;
      case LevelStepKind::Rows:
        if (step.rows == RowAlignment::MedianOfDifferences)
          AlignRowsByDifferences(image);
        else
          AlignRows(image, step.rows);
        break;
      case LevelStepKind::Mask:
        Mask(image, step);
        break;
      case LevelStepKind::Zero:
        Zero(image, step.zero);
        break;
    }
  }
}

}  // namespace

void LevelInPlace(double* samples, std::int32_t columns, std::int32_t rows,
                  const Levelling& steps) {
  if (columns <= 0 || rows <= 0 || steps.empty()) return;
  Image image{samples, columns, rows, nullptr, {}};
  Level(image, steps);
}

void LevelCopy(const double* source, double* out, std::int32_t columns, std::int32_t rows,
               const Levelling& steps) {
  if (columns <= 0 || rows <= 0) return;
  const std::size_t count = std::size_t(columns) * std::size_t(rows);
  if (steps.empty()) {
    std::copy(source, source + count, out);
    return;
  }
  // A first step that fits or aligns rows reads the source and writes its
  // residuals into `out`: the copy costs no pass of its own.
  Image image{out, columns, rows, source, {}};
  Level(image, steps);
  if (image.source) std::copy(source, source + count, out);
}

void UpdateExtremes(TSTPDouble& record) {
  double low = INFINITY, high = -INFINITY;
  // Without a branch (value - value is NaN for a hole), in vector
  // instructions.
  for (const double value : record.Data) {
    const bool finite = value - value == 0;
    low = finite && value < low ? value : low;
    high = finite && value > high ? value : high;
  }
  record.Min = low <= high ? low : 0;
  record.Max = low <= high ? high : 0;
}

}  // namespace rastelo
