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
// within 0.005 standard deviations of the whole image's). value(y, x) is
// the sample at row y, column x: the image's, or what a pass about to run
// will leave there (so that the pass can apply a step that rests on them).
constexpr std::size_t kStatisticsSamples = std::size_t{1} << 16;

template <typename Value>
std::vector<double> StatisticsSample(const Image& image, bool withMask, Value value) {
  const std::size_t count = image.Count();
  const std::size_t stride =
      SubsetStride(count, static_cast<std::size_t>(image.columns), kStatisticsSamples);
  std::vector<double> values;
  values.reserve(std::min(count, kStatisticsSamples));
  const auto w = static_cast<std::size_t>(image.columns);
  for (std::size_t i = 0; i < count; i += stride) {
    const auto y = static_cast<std::int32_t>(i / w), x = static_cast<std::int32_t>(i % w);
    const double sample = value(y, x);
    if (!std::isfinite(sample)) continue;
    if (withMask && !image.masked.empty() && Masked(image.MaskRow(y), x)) continue;
    values.push_back(sample);
  }
  return values;
}

std::vector<double> StatisticsSample(const Image& image, bool withMask) {
  return StatisticsSample(image, withMask,
                          [&](std::int32_t y, std::int32_t x) { return image.Row(y)[x]; });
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

// A polynomial background's fit, in parts that the passes over the image
// share: the sums of its normal equations row by row (gathered in a pass of
// their own, or by the pass before while each row is in the cache), their
// solution, and the background of each row.
struct Fit {
  std::vector<Term> terms;
  std::size_t px = 1;               // terms in x: degrees 0 .. px - 1
  std::vector<double> p, q;         // P_i(x) and P_j(y), as LegendreTable lays them out
  std::vector<double> fullMoments;  // sum of P_i P_k over a whole row
  std::size_t slot = 0;             // a row's sums: px of P_i z, px * px of P_i P_k
  std::vector<double> perRow;
  std::vector<double> coefficients;  // of the terms, once solved
};

Fit PlanFit(const Image& image, const LevelStep& step) {
  const std::int32_t w = image.columns, h = image.rows;
  Fit fit;
  int dx = 0, dy = 0;
  // A degree the image has too few columns or rows for is left out.
  if (step.kind == LevelStepKind::Plane) {
    dx = w > 1 ? 1 : 0;
    dy = h > 1 ? 1 : 0;
    fit.terms.push_back({0, 0});
    if (dx) fit.terms.push_back({1, 0});
    if (dy) fit.terms.push_back({0, 1});
  } else {
    dx = std::min(step.degreeX, w - 1);
    dy = std::min(step.degreeY, h - 1);
    for (int j = 0; j <= dy; ++j)
      for (int i = 0; i <= dx; ++i) fit.terms.push_back({i, j});
  }
  const std::size_t px = std::size_t(dx) + 1;
  fit.px = px;
  fit.p = LegendreTable(dx, w);
  fit.q = LegendreTable(dy, h);
  fit.fullMoments.assign(px * px, 0.0);
  for (std::size_t i = 0; i < px; ++i)
    for (std::size_t k = 0; k < px; ++k)
      for (std::int32_t x = 0; x < w; ++x)
        fit.fullMoments[i * px + k] += fit.p[i * w + x] * fit.p[k * w + x];
  fit.slot = px + px * px;
  fit.perRow.assign(std::size_t(h) * fit.slot, 0.0);
  return fit;
}

// Sums P_i z over the usable samples of a row into rhs, and takes P_i P_k of
// the others off the row's moments: four partial sums of each kind side by
// side (the additions then overlap), no branch but for the samples left out.
template <std::size_t PX>
void AddRowSumsOf(const double* row, const MaskWord* mask, const double* p, std::int32_t w,
                  double* rhs, double* moments) {
  double sums[4][PX] = {}, out[PX][PX] = {};
  auto add = [&](int lane, std::int32_t x) {
    const double value = row[x];
    const bool usable = value - value == 0 && !(mask && Masked(mask, x));
    const double z = usable ? value : 0.0;
    for (std::size_t i = 0; i < PX; ++i) sums[lane][i] += p[i * w + x] * z;
    if (!usable)
      for (std::size_t i = 0; i < PX; ++i)
        for (std::size_t k = i; k < PX; ++k) out[i][k] += p[i * w + x] * p[k * w + x];
  };
  std::int32_t x = 0;
  for (; x + 4 <= w; x += 4)
    for (int lane = 0; lane < 4; ++lane) add(lane, x + lane);
  for (int lane = 0; x < w; ++x, ++lane) add(lane, x);
  for (std::size_t i = 0; i < PX; ++i) {
    rhs[i] = (sums[0][i] + sums[1][i]) + (sums[2][i] + sums[3][i]);
    for (std::size_t k = i; k < PX; ++k) {
      moments[i * PX + k] -= out[i][k];
      moments[k * PX + i] = moments[i * PX + k];
    }
  }
}

// The sums of row y of the fit from the row's samples and mask.
void AddRowSums(Fit& fit, std::int32_t y, const double* row, const MaskWord* mask, std::int32_t w) {
  double* rhs = fit.perRow.data() + std::size_t(y) * fit.slot;
  double* moments = rhs + fit.px;
  std::copy(fit.fullMoments.begin(), fit.fullMoments.end(), moments);
  const double* p = fit.p.data();
  static_assert(kMaxPolyDegree == 5, "a case of AddRowSumsOf for each number of terms in x");
  switch (fit.px) {
    case 1:
      return AddRowSumsOf<1>(row, mask, p, w, rhs, moments);
    case 2:
      return AddRowSumsOf<2>(row, mask, p, w, rhs, moments);
    case 3:
      return AddRowSumsOf<3>(row, mask, p, w, rhs, moments);
    case 4:
      return AddRowSumsOf<4>(row, mask, p, w, rhs, moments);
    case 5:
      return AddRowSumsOf<5>(row, mask, p, w, rhs, moments);
    default:
      return AddRowSumsOf<6>(row, mask, p, w, rhs, moments);
  }
}

// The sums of every row, in a pass of their own.
void GatherSums(const Image& image, Fit& fit) {
  ForRowBlocks(image.rows, image.columns, [&](std::int32_t first, std::int32_t last) {
    for (std::int32_t y = first; y < last; ++y)
      AddRowSums(fit, y, image.SourceRow(y), image.MaskRow(y), image.columns);
  });
}

// The normal equations, summed over the rows in order, and their solution.
void Solve(Fit& fit, std::int32_t h) {
  const std::size_t px = fit.px, nt = fit.terms.size();
  const std::vector<Term>& terms = fit.terms;
  std::vector<double> g(nt * nt, 0.0), b(nt, 0.0);
  for (std::int32_t y = 0; y < h; ++y) {
    const double* rhs = fit.perRow.data() + std::size_t(y) * fit.slot;
    const double* moments = rhs + px;
    for (std::size_t a = 0; a < nt; ++a) {
      const double qa = fit.q[std::size_t(terms[a].j) * h + y];
      b[a] += qa * rhs[terms[a].i];
      for (std::size_t c = a; c < nt; ++c)
        g[a * nt + c] +=
            qa * fit.q[std::size_t(terms[c].j) * h + y] * moments[terms[a].i * px + terms[c].i];
    }
  }
  for (std::size_t a = 0; a < nt; ++a)
    for (std::size_t c = 0; c < a; ++c) g[a * nt + c] = g[c * nt + a];
  fit.coefficients = SolveNormal(std::move(g), std::move(b), nt);
  fit.perRow = {};  // spent
}

// The background of row y is sum_i a_i(y) P_i(x), a_i(y) = sum_j c_ij P_j(y).
void RowBackground(const Fit& fit, std::int32_t y, std::int32_t h, double* a) {
  std::fill(a, a + fit.px, 0.0);
  for (std::size_t t = 0; t < fit.terms.size(); ++t)
    a[fit.terms[t].i] += fit.coefficients[t] * fit.q[std::size_t(fit.terms[t].j) * h + y];
}

// Sample x of a row less its background: what SubtractFit leaves there.
inline double LessBackground(double z, const Fit& fit, const double* a, std::int32_t w,
                             std::int32_t x) {
  if (fit.px == 2) return z - (a[0] + a[1] * fit.p[std::size_t(w) + x]);
  double background = 0;
  for (std::size_t i = 0; i < fit.px; ++i) background += a[i] * fit.p[i * w + x];
  return z - background;
}

// What a sample at row y, column x will be once the fit's background is off.
double AfterFitAt(const Image& image, const Fit& fit, std::int32_t y, std::int32_t x) {
  double a[kMaxPolyDegree + 1];
  RowBackground(fit, y, image.rows, a);
  return LessBackground(image.SourceRow(y)[x], fit, a, image.columns, x);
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
  if (how == RowAlignment::Median) {
    // The median of the usable samples, read in place; where the mask
    // leaves none, of the finite ones.
    auto all = [](std::size_t) { return true; };
    std::optional<double> median;
    if (mask)
      median = MedianOfFiniteWhere(row, std::size_t(w), scratch, [mask](std::size_t x) {
        return !Masked(mask, static_cast<std::int32_t>(x));
      });
    if (!median) median = MedianOfFiniteWhere(row, std::size_t(w), scratch, all);
    if (!median) return;
    shift = *median;
  } else {
    UsableOfRow(row, mask, w, values);
    if (values.empty()) return;
    shift = Mean(values);
  }
  for (std::int32_t x = 0; x < w; ++x) row[x] -= shift;
}

// Each row shifted by its median or mean, or less its least-squares line;
// with `next`, the sums of the fit that follows gathered from each row
// right after.
void AlignRows(Image& image, RowAlignment how, Fit* next) {
  const std::int32_t w = image.columns;
  ForRowBlocks(image.rows, w, [&](std::int32_t first, std::int32_t last) {
    std::vector<double> values, scratch;
    for (std::int32_t y = first; y < last; ++y) {
      double* row = image.Row(y);
      // From the image being copied: the row's copy while it is in the cache.
      if (image.source) std::copy(image.SourceRow(y), image.SourceRow(y) + w, row);
      AlignRow(row, image.MaskRow(y), w, how, values, scratch);
      if (next) AddRowSums(*next, y, row, image.MaskRow(y), w);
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

// Where a mask step cuts: samples farther from `median` than `threshold`
// stand out.
struct Cut {
  double median = 0, threshold = 0;
};

// The cut of a mask step from a sample of the finite samples: their median
// and spread, then once more of those the first threshold kept; nullopt
// without any sample.
std::optional<Cut> MaskCut(std::vector<double> values, const LevelStep& step) {
  if (values.empty()) return std::nullopt;
  Cut cut;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass > 0) {
      std::erase_if(values, [&](double v) { return !(std::abs(v - cut.median) <= cut.threshold); });
      if (values.empty()) break;
    }
    std::vector<double> scratch = values;
    const Spread spread = RobustSpread(scratch);
    cut.median = spread.median;
    cut.threshold = step.thresholdIsHeight ? step.threshold : step.threshold * spread.sigma;
  }
  return cut;
}

// The bits of a row's samples that stand out (finite, and beyond the cut).
void MarkStandingOut(const double* row, std::int32_t w, const Cut& cut, MaskWord* bits) {
  for (std::int32_t begin = 0; begin < w; begin += 64) {
    const std::int32_t end = std::min(w, begin + 64);
    MaskWord word = 0;
    for (std::int32_t x = begin; x < end; ++x) {
      const double z = row[x];
      const bool out = (z - z == 0) & !(std::abs(z - cut.median) <= cut.threshold);
      word |= MaskWord{out} << static_cast<std::uint32_t>(x - begin);
    }
    bits[static_cast<std::uint32_t>(begin) >> 6] = word;
  }
}

// The mask from the bits of the samples that stand out (rows of `words`
// words): each with its eight neighbours, whose slopes belong to the same
// feature. In place, row after row, on the bits alone (1/64 of the image).
void Dilate(std::vector<MaskWord>& bits, std::size_t words, std::int32_t w, std::int32_t h) {
  std::vector<MaskWord> above(words, 0), here(words), below(words);
  const MaskWord last = w % 64 ? (MaskWord{1} << (w % 64)) - 1 : ~MaskWord{0};
  auto across = [&](std::int32_t y, std::vector<MaskWord>& out) {
    if (y >= h) return std::fill(out.begin(), out.end(), 0);
    const MaskWord* b = bits.data() + std::size_t(y) * words;
    for (std::size_t k = 0; k < words; ++k)
      out[k] = b[k] | b[k] << 1 | b[k] >> 1 | (k > 0 ? b[k - 1] >> 63 : 0) |
               (k + 1 < words ? b[k + 1] << 63 : 0);
    out[words - 1] &= last;  // no sample beyond the row's last
  };
  across(0, here);
  for (std::int32_t y = 0; y < h; ++y) {
    across(y + 1, below);
    MaskWord* row = bits.data() + std::size_t(y) * words;
    for (std::size_t k = 0; k < words; ++k) row[k] = above[k] | here[k] | below[k];
    std::swap(above, here);
    std::swap(here, below);
  }
}

// Masks the samples farther from the background's median than the
// threshold, and their eight neighbours.
void Mask(Image& image, const LevelStep& step) {
  const std::optional<Cut> cut = MaskCut(StatisticsSample(image, false), step);
  if (!cut) {
    image.masked.clear();
    return;
  }
  const std::int32_t w = image.columns, h = image.rows;
  const std::size_t words = image.MaskWords();
  std::vector<MaskWord> bits(words * std::size_t(h));
  ForRowBlocks(h, w, [&](std::int32_t first, std::int32_t last) {
    for (std::int32_t y = first; y < last; ++y)
      MarkStandingOut(image.Row(y), w, *cut, bits.data() + std::size_t(y) * words);
  });
  Dilate(bits, words, w, h);
  image.masked = std::move(bits);
}

// The level `zero` takes off: the median of the background's samples (of
// all finite ones where the mask leaves none), from the samples value(y, x)
// gives; nullopt without any.
template <typename Value>
std::optional<double> MedianLevel(const Image& image, Value value) {
  std::vector<double> values = StatisticsSample(image, true, value);
  if (values.empty()) values = StatisticsSample(image, false, value);
  if (values.empty()) return std::nullopt;
  return MedianOf(values);
}

void Zero(Image& image, ZeroReference reference) {
  double level = 0;
  if (reference == ZeroReference::Minimum) {
    level = INFINITY;
    for (std::size_t i = 0; i < image.Count(); ++i)
      if (std::isfinite(image.z[i])) level = std::min(level, image.z[i]);
    if (!std::isfinite(level)) return;
  } else {
    const auto median =
        MedianLevel(image, [&](std::int32_t y, std::int32_t x) { return image.Row(y)[x]; });
    if (!median) return;
    level = *median;
  }
  ForRowBlocks(image.rows, image.columns, [&](std::int32_t first, std::int32_t last) {
    for (std::int32_t y = first; y < last; ++y) {
      double* row = image.Row(y);
      for (std::int32_t x = 0; x < image.columns; ++x) row[x] -= level;
    }
  });
}

// ---------------------------------------------------------------------------
// Taking a fit's background off, and what the same pass does to each row
// after, while it is in the cache (so "rows,poly:2,mask,rows,poly:2,zero"
// takes four passes over the image, not eight).

struct AfterFit {
  std::optional<RowAlignment> rows;  // the step that follows aligns each row
  bool masks = false;                // ... or is a mask: the cut, if any sample
  std::optional<Cut> cut;
  std::optional<double> zero;  // ... or zero: the level taken off, if any
  Fit* next = nullptr;         // the sums of the fit after, gathered from each row
};

void SubtractFit(Image& image, const Fit& fit, const AfterFit& after) {
  const std::int32_t w = image.columns, h = image.rows;
  const std::size_t px = fit.px, words = image.MaskWords();
  std::vector<MaskWord> bits(after.cut ? words * std::size_t(h) : 0);
  // Holes stay holes: NaN and the infinities minus a number are themselves.
  ForRowBlocks(h, w, [&](std::int32_t first, std::int32_t last) {
    std::vector<double> a(px), values, scratch;
    for (std::int32_t y = first; y < last; ++y) {
      RowBackground(fit, y, h, a.data());
      double* row = image.Row(y);
      const double* in = image.SourceRow(y);
      if (px == 2) {
        const double* p1 = fit.p.data() + w;
        for (std::int32_t x = 0; x < w; ++x) row[x] = in[x] - (a[0] + a[1] * p1[x]);
      } else {
        for (std::int32_t x = 0; x < w; ++x) row[x] = LessBackground(in[x], fit, a.data(), w, x);
      }
      if (after.rows) AlignRow(row, image.MaskRow(y), w, *after.rows, values, scratch);
      if (after.zero)
        for (std::int32_t x = 0; x < w; ++x) row[x] -= *after.zero;
      if (after.cut) MarkStandingOut(row, w, *after.cut, bits.data() + std::size_t(y) * words);
      if (after.next) AddRowSums(*after.next, y, row, image.MaskRow(y), w);
    }
  });
  image.source = nullptr;  // the samples are in z now
  if (after.masks) {
    if (after.cut) Dilate(bits, words, w, h);
    image.masked = std::move(bits);  // none without a cut
  }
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

bool IsFit(const LevelStep& step) {
  return step.kind == LevelStepKind::Plane || step.kind == LevelStepKind::Poly;
}

// Whether a step aligns each row on its own (a pass can take it row by row).
bool AlignsEachRow(const LevelStep& step) {
  return step.kind == LevelStepKind::Rows && step.rows != RowAlignment::MedianOfDifferences;
}

void Level(Image& image, const Levelling& steps) {
  const std::size_t n = steps.size();
  // The fit of the step at hand, its sums gathered by the pass before.
  std::optional<Fit> gathered;
  // The fit of the step after `k`, if any, for the pass of step k to gather.
  auto planNext = [&](std::size_t k) -> Fit* {
    if (k + 1 < n && IsFit(steps[k + 1])) return &gathered.emplace(PlanFit(image, steps[k + 1]));
    gathered.reset();
    return nullptr;
  };
  for (std::size_t k = 0; k < n; ++k) {
    const LevelStep& step = steps[k];
    // Only fits and row alignments read a source of their own; before any
    // other step the copy is made.
    if (image.source && !IsFit(step) && !AlignsEachRow(step)) {
      std::copy(image.source, image.source + image.Count(), image.z);
      image.source = nullptr;
    }
    switch (step.kind) {
      case LevelStepKind::Plane:
      case LevelStepKind::Poly: {
        Fit fit = gathered ? std::move(*gathered) : PlanFit(image, step);
        if (!gathered) GatherSums(image, fit);
        Solve(fit, image.rows);
        // The step after, where the same pass can take it.
        AfterFit after;
        const LevelStep* then = k + 1 < n ? &steps[k + 1] : nullptr;
        if (then && AlignsEachRow(*then)) {
          after.rows = then->rows;
        } else if (then && then->kind == LevelStepKind::Mask) {
          after.masks = true;
          after.cut = MaskCut(StatisticsSample(image, false,
                                               [&](std::int32_t y, std::int32_t x) {
                                                 return AfterFitAt(image, fit, y, x);
                                               }),
                              *then);
        } else if (then && then->kind == LevelStepKind::Zero &&
                   then->zero == ZeroReference::Median) {
          after.zero = MedianLevel(
              image, [&](std::int32_t y, std::int32_t x) { return AfterFitAt(image, fit, y, x); });
        } else {
          then = nullptr;
        }
        if (then) ++k;
        // After a mask the next fit's samples are known only once the pass is done.
        after.next = after.masks ? (gathered.reset(), nullptr) : planNext(k);
        SubtractFit(image, fit, after);
        break;
      }
      case LevelStepKind::Rows:
        if (step.rows == RowAlignment::MedianOfDifferences) {
          gathered.reset();
          AlignRowsByDifferences(image);
        } else {
          AlignRows(image, step.rows, planNext(k));
        }
        break;
      case LevelStepKind::Mask:
        gathered.reset();
        Mask(image, step);
        break;
      case LevelStepKind::Zero:
        gathered.reset();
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
