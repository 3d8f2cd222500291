#pragma once
// The state of the surface viewer that the loader fills, the controls and
// keys change, the surface model reads and the painter draws. GUI-free: the
// viewer window mirrors it into its controls, and a picture can be drawn from
// it without any window.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "heightmap/record.h"

namespace rastelo {

// The viewer's height matrix: Matrix(x, y) is the normalised height of image
// column x and row y, both counted from 1. It is allocated with ten spare
// places beyond the last column and row and one unused place 0 in each
// dimension, all 0, so neighbours of the border read 0 rather than outside the
// grid. The cells of one row lie next to each other, as in the records the
// readers fill, so an image is normalised into it in one straight pass.
class TSINGLE {
 public:
  // Makes room for columns 0..sizeX+9 and rows 0..sizeY+9, all 0.
  void Allocate(std::int32_t sizeX, std::int32_t sizeY);
  // As Allocate, but only the places outside columns 1..sizeX and rows
  // 1..sizeY are set to 0: the caller writes every cell inside.
  void AllocateToFill(std::int32_t sizeX, std::int32_t sizeY);

  float& operator()(std::int32_t x, std::int32_t y) { return cells_[Index(x, y)]; }
  float operator()(std::int32_t x, std::int32_t y) const { return cells_[Index(x, y)]; }
  // Row y from column 0 on.
  float* Row(std::int32_t y) { return cells_.data() + Index(0, y); }

  // Allocated places per dimension (size + 10), 0 before the first Allocate.
  std::int32_t Columns() const { return columns_; }
  std::int32_t Rows() const { return rows_; }

 private:
  std::size_t Index(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(x);
  }
  std::vector<float, UninitialisedAllocator<float>> cells_;
  std::int32_t columns_ = 0;
  std::int32_t rows_ = 0;
};

// 256 colours from blue through green, yellow and red to white; a height h in
// 0..1 selects entry round(255 h).
using TColorTable = std::array<std::array<double, 3>, 256>;

// The height factor of every kind whose heights have no physical extent,
// and so of the viewer before its first file.
inline constexpr float kDefaultFaktor = 10.0f;

// The view that InitVars (and so Esc) restores: the rotations in degrees,
// the translation and light 0.
struct ViewDefaults {
  float Cube_RotationX = 306.0f;
  float Cube_RotationY = 180.0f;
  float Cube_RotationZ = 24.0f;
  float XPos = 0.0f;
  float YPos = 0.0f;
  float ZPos = -2.1f;
  std::array<float, 4> Spec{0.6f, 0.6f, 0.6f, 0.6f};
  std::array<float, 4> Pos{-0.7f, -0.2f, 0.8f, 1.0f};
  std::array<float, 4> Diff{0.2f, 0.2f, 0.2f, 0.2f};
  std::array<float, 4> Amb{0.2f, 0.2f, 0.2f, 0.2f};
};
inline constexpr ViewDefaults kViewDefaults{};

// A number no surface had before, in this program.
std::uint64_t NewSurfaceVersion();

// The fields of the viewer window that loader, surface model and painter
// share. The view's fields start at kViewDefaults (InitVars).
struct ViewerState {
  std::string FileName;  // full path of the shown file
  // Scene rotations in degrees, kept in 0..360; the scene turns by
  // Cube_RotationY - 180 about y.
  float Cube_RotationX{};
  float Cube_RotationY{};
  float Cube_RotationZ{};
  float XPos{};
  float YPos{};
  float ZPos{};    // negative: away from the eye
  TSINGLE Matrix;  // heights in 0..1
  std::int32_t MXSize = 0;
  std::int32_t MYSize = 0;
  TColorTable ColorTable{};
  // Names the surface that Matrix, MXSize and MYSize describe: whoever
  // changes them gives it a new number (NewSurfaceVersion), so that the
  // drawing side can tell whether the surface it holds is still current.
  std::uint64_t SurfaceVersion = NewSurfaceVersion();
  std::array<float, 4> Spec{};
  std::array<float, 4> Pos{};  // light 0 in the object frame; w = 1: a point light
  std::array<float, 4> Diff{};
  std::array<float, 4> Amb{};
  // Height divisor: z = Matrix / Faktor; kept > 0. Before the first file it
  // is the factor most kinds get, so that nothing ever divides by 0.
  float Faktor = kDefaultFaktor;
  std::string XScale;  // extent texts with unit, shown as "X: " + XScale ...
  std::string YScale;
  std::string ZScale;
  float OrigFaktor = kDefaultFaktor;  // the Faktor the loader chose; InitVars restores it

  ViewerState() { InitVars(); }

  // Sets the view to kViewDefaults in the window's order, rebuilds the colour
  // table and restores Faktor from OrigFaktor. Touches no control.
  void InitVars();
};

// What the painter takes from the window's controls besides the state. The
// values here are the controls' design values (viewer/controls.h takes them
// from here).
struct OverlayOptions {
  int fontAxis = 6;   // item of the font list: 0 "9 by 15" ... 6 "Helvetica 18"
  int fontTitle = 4;  // "Helvetica 10"
  double xaxpos = 0.20;
  double yaxpos = 0.20;
  double zaxpos = 0.10;
  bool showTitle = true;
  bool fullPath = false;
  bool showLight = false;
};

// What became of the title in a frame: not drawn (title off, or no file),
// drawn, or left out because it is wider than the view.
enum class TitleFit { NotShown, Fits, TooLong };

}  // namespace rastelo
