#pragma once
// The surface model: what the viewer draws of a height matrix, as plain
// arrays that vertex buffers take over unchanged. GUI-free and without
// OpenGL, so that it is tested on small grids and built on any thread.
//
// Object space is the unit square around the origin: image column i lies at
// x = i / MXSize - 0.5, row j at y = j / MYSize - 0.5 (divided in extended
// precision, handed on as Single), and grid point (i, j) has the height
// Matrix(i, j) and the colour ColorTable[round(255 Matrix(i, j))]. The
// painter scales heights by 1 / Faktor when it draws, so a new height factor
// never rebuilds the surface.
//
// A surface is drawn from one of several grids (levels of detail): every
// step-th column and row of the image, the first and last always included,
// so that every level spans the same square. Level 0 is the finest: the
// whole image, or, for an image larger than kMaxSurfacePoints, the finest
// grid within that many points. The coarser levels let the view stay fluid
// while it moves.
//
// Each grid is stored in bands of kBandColumns columns (neighbouring bands
// share their border column), vertex after vertex row by row within a band,
// and each band is drawn as one triangle strip that runs along row pairs,
// forth and back. A band's vertices are then met again while they are still
// in a renderer's vertex cache, so each is transformed and lit about once
// instead of twice; all full bands share one index pattern.
//
// Around the surface: four grey walls from the border heights down to the
// floor z = -0.01 (along row 1, row MYSize, column 1 and column MXSize), the
// grey bottom plate at the corners +-0.5, and three black axis lines (the
// height axis at (-0.5, 0.5) up to 1 / Faktor, the x and y axes along the
// floor). They follow the grid drawn and are made for the height factor.

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "viewer/viewerstate.h"

namespace rastelo {

// One grid point as a vertex buffer holds it: position, then colour as
// red, green, blue, alpha bytes.
struct SurfaceVertex {
  float x, y, z;
  std::array<std::uint8_t, 4> colour;
};
static_assert(sizeof(SurfaceVertex) == 16);

inline constexpr std::array<float, 4> kSurfaceSpecular{0.77f, 0.77f, 0.77f, 1.0f};
inline constexpr float kWallShininess = 89.6f;
inline constexpr float kFloor = -0.01f;
inline constexpr float kWallGrey = 0.5f;

// Grid columns per band, the shared border column included. Rows of this
// many vertices keep the two rows a strip joins within the 256 entries of a
// vertex cache that is indexed by vertex number (Mesa's).
inline constexpr std::int32_t kBandColumns = 32;

// The largest level 0, in grid points: a little more than 4096 x 4096, at
// 16 bytes each about 270 MB of vertex buffer; and in grid points along a
// side, which bounds the walls (a line of a million samples needs no more
// than this on any screen).
inline constexpr std::int64_t kMaxSurfacePoints = 17'000'000;
inline constexpr std::int32_t kMaxSurfaceSide = 65536;
// Coarser levels have at most this many points each (a few frames per second
// even on a software renderer) and stop below kCoarsestPoints.
inline constexpr std::int64_t kMaxCoarsePoints = 1 << 20;
inline constexpr std::int64_t kCoarsestPoints = 4096;
// A level of at most this many points is quick enough to build and draw at
// once, for the first picture of an image (512 x 512).
inline constexpr std::int64_t kFirstPicturePoints = 1 << 18;

// The colour table entry of a height: round(255 h), halves to even. Heights
// outside 0..1 (and NaN) are clamped first, so no entry outside the table can
// be selected.
inline int ColourIndex(float height) {
  if (!(height > 0.0f)) return 0;
  if (height >= 1.0f) return 255;
  return static_cast<int>(std::nearbyint(255.0 * static_cast<double>(height)));
}

// The colour table as vertex colours: each component rounded to a byte,
// alpha 255.
using PackedColours = std::array<std::array<std::uint8_t, 4>, 256>;
PackedColours PackColours(const TColorTable& colours);

// Every step-th column and row of an MXSize x MYSize image: columns 1,
// 1 + step, 1 + 2 step, ... and MXSize last, rows alike.
class SurfaceGrid {
 public:
  SurfaceGrid(std::int32_t mx, std::int32_t my, std::int32_t step);

  std::int32_t Step() const { return step_; }
  std::int32_t ImageColumns() const { return mx_; }
  std::int32_t ImageRows() const { return my_; }
  // Grid points along x and y, and in all.
  std::int32_t Columns() const { return columns_; }
  std::int32_t Rows() const { return rows_; }
  std::int64_t Points() const { return std::int64_t{columns_} * rows_; }
  // The image column (1..MXSize) of grid column c (0..Columns()-1), and the
  // image row of grid row r.
  std::int32_t ImageColumn(std::int32_t c) const { return Along(c, mx_); }
  std::int32_t ImageRow(std::int32_t r) const { return Along(r, my_); }

  // Bands of columns: none when the grid has no cell (one column or row).
  std::int32_t Bands() const { return bands_; }
  std::int32_t BandFirstColumn(std::int32_t band) const { return band * (kBandColumns - 1); }
  std::int32_t BandColumns(std::int32_t band) const;
  // Where the band's vertices start in the level's buffer, and how many
  // there are; Vertices() of all bands together.
  std::int64_t BandFirstVertex(std::int32_t band) const;
  std::int64_t BandVertices(std::int32_t band) const;
  std::int64_t Vertices() const { return BandFirstVertex(bands_); }
  // Strip indices of a band `columns` wide.
  std::int64_t StripIndices(std::int32_t columns) const;
  // The strip of every band runs along Rows() - 1 row pairs; a span is one
  // of them. Spans are counted band after band, so any run of them is a
  // piece of the surface that can be drawn on its own.
  std::int64_t Spans() const { return rows_ >= 2 ? std::int64_t{bands_} * (rows_ - 1) : 0; }
  // Bands are built, stored and kept in blocks of about `bytes` of vertices
  // (at least one band each): band b is in block b / BandsPerBlock(bytes).
  std::int32_t BandsPerBlock(std::size_t bytes) const;

 private:
  std::int32_t Along(std::int32_t k, std::int32_t size) const {
    const std::int64_t index = 1 + std::int64_t{k} * step_;
    return index < size ? static_cast<std::int32_t>(index) : size;
  }

  std::int32_t mx_, my_, step_;
  std::int32_t columns_, rows_, bands_;
};

// The strip of a band `columns` wide over `rows` grid rows, as vertex
// numbers within the band: along row pair (0, 1) forth, (1, 2) back, ...,
// 2 columns indices per pair; consecutive pairs meet in the vertex they
// share, which joins them by two triangles of no area, so the strip of any
// run of pairs draws just their cells.
std::vector<std::uint32_t> BandStrip(std::int32_t columns, std::int32_t rows);

// The x of every image column and the y of every image row (index 0 unused).
struct SurfaceCoordinates {
  std::vector<float> x, y;
  SurfaceCoordinates(std::int32_t mx, std::int32_t my);
};

// Writes the vertices of `bands` bands from `firstBand` on to `out`, which
// has room for them (BandFirstVertex(firstBand + bands) -
// BandFirstVertex(firstBand) vertices).
void FillBands(const TSINGLE& matrix, const SurfaceGrid& grid, const SurfaceCoordinates& at,
               const PackedColours& colours, std::int32_t firstBand, std::int32_t bands,
               SurfaceVertex* out);

// Walls, plate and axis lines of a grid for a height factor, in the order the
// painter draws them, each vertex with its colour (grey, the axes black).
// Wall tops lie at Matrix / Faktor, worked out in extended precision.
struct SurfaceRim {
  struct Part {
    std::int32_t first = 0, count = 0;
  };
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<float, 3>> colours;
  std::array<Part, 4> walls;  // quad strips: row 1, row MYSize, column 1, column MXSize
  Part plate;                 // quad strip
  Part axes;                  // lines
};
SurfaceRim MakeRim(const TSINGLE& matrix, const SurfaceGrid& grid, const SurfaceCoordinates& at,
                   float faktor);

// The levels of detail of an MXSize x MYSize image, finest first.
struct SurfacePlan {
  std::vector<SurfaceGrid> levels;

  // The finest level of at most `points` points, else the coarsest.
  std::int32_t FinestLevelWithin(std::int64_t points) const;
  // The finest level quick enough for a first picture on any renderer.
  std::int32_t FirstPictureLevel() const { return FinestLevelWithin(kFirstPicturePoints); }
  // What the vertex buffers and strip patterns of all levels take.
  std::int64_t Bytes() const;
};
SurfacePlan PlanSurface(std::int32_t mx, std::int32_t my);

// The step of the finest grid of an image within kMaxSurfacePoints and
// kMaxSurfaceSide.
std::int32_t FinestStep(std::int32_t mx, std::int32_t my);

}  // namespace rastelo
