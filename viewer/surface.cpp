/*
 * Turns an image's height matrix into vertices, strip indices and a plan of detail levels, without
 * calling OpenGL or keeping state between calls. PlanSurface picks the sampling steps, one
 * SurfaceGrid per level, and each grid divides its columns into bands. FillBands writes a band's
 * vertices row by row, the numbering that BandStrip's indices and BandFirstVertex's offsets rely
 * on, so the three must change together. Matrix and coordinates count columns and rows from 1,
 * grid points and vertex indices from 0.
 */
#include "viewer/surface.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rastelo {

PackedColours PackColours(const TColorTable& colours) {
  PackedColours packed{};
  for (std::size_t k = 0; k < colours.size(); ++k) {
    // The clamp keeps an entry outside 0..1 from wrapping in eight bits; 0.5 gives 127.5, which
    // rounds to 128.
    for (std::size_t c = 0; c < 3; ++c)
      packed[k][c] =
          static_cast<std::uint8_t>(std::lround(std::clamp(colours[k][c], 0.0, 1.0) * 255));
    packed[k][3] = 255;
  }
  return packed;
}

SurfaceGrid::SurfaceGrid(std::int32_t mx, std::int32_t my, std::int32_t step)
    : mx_(std::max(mx, 0)), my_(std::max(my, 0)), step_(std::max(step, 1)) {
  // A step that misses the last column or row gets one more point there: size 10 with step 4 has 9
  // / 4 = 2 whole spans and 1 left over, so 4 points instead of 3.
  auto points = [this](std::int32_t size) {
    if (size <= 0) return 0;
    const std::int32_t spans = (size - 1) / step_;
    return spans + 1 + ((size - 1) % step_ != 0 ? 1 : 0);
  };
  columns_ = points(mx_);
  rows_ = points(my_);
  // Rounds (columns_ - 1) / (kBandColumns - 1) up: a full band has one span fewer than it has
  // columns, so neighbouring bands both hold the column where they meet. Fewer than two points
  // either way make no triangle, hence no band.
  bands_ = columns_ >= 2 && rows_ >= 2 ? (columns_ - 1 + kBandColumns - 2) / (kBandColumns - 1) : 0;
}

std::int32_t SurfaceGrid::BandColumns(std::int32_t band) const {
  return std::min(kBandColumns, columns_ - BandFirstColumn(band));
}

// For band == bands_ this is the end of the last band, whose own width is added because it may be
// narrower than a full one.
std::int64_t SurfaceGrid::BandFirstVertex(std::int32_t band) const {
  // Every band before the last is a full one.
  if (band <= 0) return 0;
  const std::int64_t full = std::int64_t{std::min(band, bands_ - 1)} * kBandColumns * rows_;
  return band < bands_ ? full : full + BandVertices(bands_ - 1);
}

std::int64_t SurfaceGrid::BandVertices(std::int32_t band) const {
  return std::int64_t{BandColumns(band)} * rows_;
}

// Sized by a full band, so a block never exceeds `bytes` unless a single band already does. The
// inner maximum avoids dividing by zero for a grid without rows.
std::int32_t SurfaceGrid::BandsPerBlock(std::size_t bytes) const {
  const std::int64_t band = std::max<std::int64_t>(
      1, std::int64_t{kBandColumns} * rows_ * std::int64_t{sizeof(SurfaceVertex)});
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(static_cast<std::int64_t>(bytes) / band, 1, std::max(bands_, 1)));
}

std::int64_t SurfaceGrid::StripIndices(std::int32_t columns) const {
  return rows_ >= 2 ? std::int64_t{rows_ - 1} * 2 * columns : 0;
}

// One strip runs through all rows, forth on even rows and back on odd ones, so no restart is
// needed. For 3 columns and 3 rows it is 0 3 1 4 2 5, then 5 8 4 7 3 6: the repeated 5 at the turn
// makes only triangles without area. Indices count from the band's first vertex, so bands of equal
// width can share a strip.
std::vector<std::uint32_t> BandStrip(std::int32_t columns, std::int32_t rows) {
  std::vector<std::uint32_t> strip;
  if (rows < 2 || columns < 1) return strip;
  strip.reserve(static_cast<std::size_t>(rows - 1) * 2 * static_cast<std::size_t>(columns));
  const auto vertex = [columns](std::int32_t row, std::int32_t column) {
    return static_cast<std::uint32_t>(std::int64_t{row} * columns + column);
  };
  for (std::int32_t row = 0; row + 1 < rows; ++row) {
    const bool forth = row % 2 == 0;
    for (std::int32_t k = 0; k < columns; ++k) {
      const std::int32_t column = forth ? k : columns - 1 - k;
      strip.push_back(vertex(row, column));
      strip.push_back(vertex(row + 1, column));
    }
  }
  return strip;
}

// Entry 0 is unused, so that image columns and rows index directly. With mx = 4 the columns lie at
// -0.25, 0, 0.25 and 0.5: the last one reaches the edge of the square, the first lies one cell
// inside.
SurfaceCoordinates::SurfaceCoordinates(std::int32_t mx, std::int32_t my)
    : x(static_cast<std::size_t>(std::max(mx, 0)) + 1),
      y(static_cast<std::size_t>(std::max(my, 0)) + 1) {
  for (std::int32_t i = 1; i <= mx; ++i)
    x[i] = static_cast<float>(static_cast<long double>(i) / mx - 0.5L);
  for (std::int32_t j = 1; j <= my; ++j)
    y[j] = static_cast<float>(static_cast<long double>(j) / my - 0.5L);
}

namespace {

// The colour of a cell from the matrix's own colours (TSINGLE::Colours):
// its place on the colour scale, a hole dark grey.
std::array<std::uint8_t, 4> CellColour(const PackedColours& colours, float value) {
  // Must come before the clamp, which lets NaN through to the colour index.
  if (!std::isfinite(value)) return {64, 64, 64, 255};
  return colours[ColourIndex(std::clamp(value, 0.0f, 1.0f))];
}

// `out` needs room for BandVertices of each band asked for. Heights are stored as the matrix gives
// them, not divided by the height factor.
template <typename Heights>
void FillBandsOf(const Heights& heights, const SurfaceGrid& grid, const SurfaceCoordinates& at,
                 const PackedColours& colours, std::int32_t firstBand, std::int32_t bands,
                 SurfaceVertex* out, const float* cellColours, std::size_t stride) {
  // The image columns of a band, looked up once per band rather than per
  // vertex.
  std::array<std::int32_t, kBandColumns> columns{};
  for (std::int32_t band = firstBand; band < firstBand + bands; ++band) {
    const std::int32_t width = grid.BandColumns(band);
    for (std::int32_t c = 0; c < width; ++c)
      columns[c] = grid.ImageColumn(grid.BandFirstColumn(band) + c);
    for (std::int32_t r = 0; r < grid.Rows(); ++r) {
      const std::int32_t row = grid.ImageRow(r);
      const float y = at.y[row];
      for (std::int32_t c = 0; c < width; ++c) {
        const float h = heights(columns[c], row);
        const auto colour =
            cellColours
                ? CellColour(colours, cellColours[static_cast<std::size_t>(row - 1) * stride +
                                                  static_cast<std::size_t>(columns[c] - 1)])
                : colours[ColourIndex(h)];
        *out++ = {at.x[columns[c]], y, h, colour};
      }
    }
  }
}

}  // namespace

// The loop is instantiated for the height accessor that Visit passes in, so the storage form is
// not looked up again at every vertex.
void FillBands(const TSINGLE& matrix, const SurfaceGrid& grid, const SurfaceCoordinates& at,
               const PackedColours& colours, std::int32_t firstBand, std::int32_t bands,
               SurfaceVertex* out) {
  matrix.Visit([&](const auto& heights) {
    FillBandsOf(heights, grid, at, colours, firstBand, bands, out, matrix.Colours(),
                static_cast<std::size_t>(matrix.Columns()));
  });
}

// All parts share one vertex array, each described by its first vertex and count. Unlike in
// FillBands, heights are already divided by `faktor` (height 1 at factor 4 stands at 0.25), so a
// rim fits one factor only, and that must not be 0.
SurfaceRim MakeRim(const TSINGLE& matrix, const SurfaceGrid& grid, const SurfaceCoordinates& at,
                   float faktor) {
  SurfaceRim rim;
  const long double divisor = faktor;
  auto top = [&](std::int32_t column, std::int32_t row) {
    return static_cast<float>(static_cast<long double>(matrix(column, row)) / divisor);
  };
  auto begin = [&] { return static_cast<std::int32_t>(rim.vertices.size()); };
  // Call right after a part's vertices are added: the resize colours only the new ones, and the
  // count runs to the current end.
  auto end = [&](SurfaceRim::Part& part, std::int32_t first, float colour) {
    part = {first, begin() - first};
    rim.colours.resize(rim.vertices.size(), {colour, colour, colour});
  };
  rim.vertices.reserve(4 + 6 + 4 * static_cast<std::size_t>(grid.Columns() + grid.Rows()));

  // Walls along the first and last row, then the first and last column; a
  // grid without rows or columns has none.
  const bool any = grid.Columns() > 0 && grid.Rows() > 0;
  const std::int32_t wallRows[] = {1, grid.ImageRows()};
  for (std::size_t k = 0; k < 2; ++k) {
    const std::int32_t first = begin(), row = wallRows[k];
    for (std::int32_t c = 0; any && c < grid.Columns(); ++c) {
      const std::int32_t column = grid.ImageColumn(c);
      rim.vertices.push_back({at.x[column], at.y[row], top(column, row)});
      rim.vertices.push_back({at.x[column], at.y[row], kFloor});
    }
    end(rim.walls[k], first, kWallGrey);
  }
  const std::int32_t wallColumns[] = {1, grid.ImageColumns()};
  for (std::size_t k = 0; k < 2; ++k) {
    const std::int32_t first = begin(), column = wallColumns[k];
    for (std::int32_t r = 0; any && r < grid.Rows(); ++r) {
      const std::int32_t row = grid.ImageRow(r);
      rim.vertices.push_back({at.x[column], at.y[row], top(column, row)});
      rim.vertices.push_back({at.x[column], at.y[row], kFloor});
    }
    end(rim.walls[2 + k], first, kWallGrey);
  }

  std::int32_t first = begin();
  // Zigzag corner order, as a triangle strip needs to cover the square.
  for (const float y : {-0.5f, 0.5f})
    for (const float x : {-0.5f, 0.5f}) rim.vertices.push_back({x, y, kFloor});
  end(rim.plate, first, kWallGrey);

  first = begin();
  // The height that a matrix value of 1 has on the walls. The six vertices below are the ends of
  // three separate lines.
  const float axisTop = static_cast<float>(1.0L / divisor);
  rim.vertices.insert(rim.vertices.end(), {{-0.5f, 0.5f, kFloor},
                                           {-0.5f, 0.5f, axisTop},
                                           {-0.5f, -0.5f, kFloor},
                                           {0.5f, -0.5f, kFloor},
                                           {-0.5f, 0.5f, kFloor},
                                           {-0.5f, -0.5f, kFloor}});
  end(rim.axes, first, 0.0f);
  return rim;
}

std::int32_t FinestStep(std::int32_t mx, std::int32_t my) {
  const double ratio = static_cast<double>(std::max(mx, 0)) * std::max(my, 0) /
                       static_cast<double>(kMaxSurfacePoints);
  const std::int32_t side = std::max({mx, my, 1});
  // Both estimates are lower bounds, so counting up from here finds the smallest step that fits.
  // At 6.25 times the permitted points the search starts at 2, which still leaves over 1.5 times
  // too many, and goes on to 3.
  auto step = static_cast<std::int32_t>(std::max(
      {1.0, std::floor(std::sqrt(ratio)), std::floor(double(side - 1) / kMaxSurfaceSide)}));
  auto fits = [&](const SurfaceGrid& grid) {
    return grid.Points() <= kMaxSurfacePoints && grid.Columns() <= kMaxSurfaceSide &&
           grid.Rows() <= kMaxSurfaceSide;
  };
  while (!fits(SurfaceGrid(mx, my, step))) ++step;
  return step;
}

// Relies on levels running from finest to coarsest. If none is small enough the coarsest serves;
// an empty plan gives -1.
std::int32_t SurfacePlan::FinestLevelWithin(std::int64_t points) const {
  for (std::size_t level = 0; level < levels.size(); ++level)
    if (levels[level].Points() <= points) return static_cast<std::int32_t>(level);
  return static_cast<std::int32_t>(levels.size()) - 1;
}

std::int64_t SurfacePlan::Bytes() const {
  std::int64_t bytes = 0;
  for (const SurfaceGrid& grid : levels) {
    bytes += grid.Vertices() * std::int64_t{sizeof(SurfaceVertex)};
    // Bands before the last are equally wide, so two strips cover a level: the first band's and
    // the last's. A single band is counted twice.
    if (grid.Bands() > 0)
      bytes += (grid.StripIndices(grid.BandColumns(0)) +
                grid.StripIndices(grid.BandColumns(grid.Bands() - 1))) *
               std::int64_t{sizeof(std::uint32_t)};
  }
  return bytes;
}

SurfacePlan PlanSurface(std::int32_t mx, std::int32_t my) {
  SurfacePlan plan;
  std::int32_t step = FinestStep(mx, my);
  plan.levels.emplace_back(mx, my, step);
  // Steps growing by about the square root of 2 halve the points from one
  // level to the next.
  while (plan.levels.back().Points() > kCoarsestPoints) {
    // Steps run 1, 2, 3, 4, 6, 8, 11; without step + 1 the rounding would stay at 1 forever.
    step = std::max(step + 1, static_cast<std::int32_t>(std::lround(step * std::numbers::sqrt2)));
    const SurfaceGrid grid(mx, my, step);
    if (grid.Points() >= plan.levels.back().Points()) break;  // no coarser grid: a line
    // A grid still too large for a coarse level is skipped while the step keeps growing, so the
    // second level may be much coarser than the first.
    if (grid.Points() <= kMaxCoarsePoints) plan.levels.push_back(grid);
  }
  return plan;
}

}  // namespace rastelo
