#pragma once
// The surface's display lists. List 1 holds the full surface exactly as the
// surface model emits it; list 2 holds the same model over a coarser grid,
// drawn instead of list 1 while the user is turning, moving or relighting a
// large image so that redrawing stays fluid. Needs a current context whose
// lighting and colour tracking the painter has set up.

#include <cstdint>

#include "viewer/viewerstate.h"

namespace rastelo {

inline constexpr unsigned kSurfaceList = 1;
inline constexpr unsigned kCoarseSurfaceList = 2;

// Images up to this many columns and rows are always drawn in full; larger
// ones get a coarse list whose grid has at most kCoarseSide points per side,
// about a quarter of the vertices of a 512 x 512 surface.
inline constexpr std::int32_t kFullDetailSide = 512;
inline constexpr std::int32_t kCoarseSide = 256;

// Whether an image of this size has a coarse list.
inline bool HasCoarseSurface(std::int32_t mx, std::int32_t my) {
  return mx > kFullDetailSide || my > kFullDetailSide;
}

// Compiles list 1 from the state and executes it once while compiling.
void makelist(const ViewerState& state);

// Compiles list 1 without drawing it (a coarse frame is drawn instead).
void CompileSurfaceList(const ViewerState& state);

// Compiles list 2 from every n-th column and row of the matrix (the last
// column and row always included), without drawing it. Only for images that
// have a coarse surface.
void MakeCoarseList(const ViewerState& state);
bool HasCoarseList();
void DeleteCoarseList();

// Every n-th column and row of `matrix` (n the smallest step that keeps both
// sides within `side` points), taking columns n, 2n, ... and ending on the
// last column and row so the coarse surface spans the same square.
struct CoarseMatrix {
  TSINGLE Matrix;
  std::int32_t MXSize = 0;
  std::int32_t MYSize = 0;
};
CoarseMatrix Decimate(const TSINGLE& matrix, std::int32_t mx, std::int32_t my, std::int32_t side);

}  // namespace rastelo
