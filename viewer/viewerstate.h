#pragma once
// The state of the surface viewer that the loader fills, the controls and
// keys change, the surface model reads and the painter draws. GUI-free: the
// viewer window mirrors it into its controls, and a picture can be drawn from
// it without any window.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "drawing/colourtable.h"
#include "heightmap/record.h"

namespace rastelo {

// The heights of the 65536 bit patterns of a 16-bit sample, indexed by the
// pattern (a signed sample's two's complement bits).
using SampleHeights = std::array<float, 65536>;

// The viewer's height matrix: Matrix(x, y) is the normalised height of image
// column x and row y, both counted from 1, for x = 1..Columns() and y =
// 1..Rows(). The cells of one row lie next to each other, as in the records
// the readers fill. It holds its heights in one of two forms:
//  - Singles, one per cell (Allocate, AllocateToFill), which may be written;
//  - 16-bit samples with the height of every sample value (TakeSamples): an
//    image of 16-bit samples is shown in half the memory, and loading it
//    writes no height per sample.
// Copies share the heights until one of them is written, so handing a
// matrix to another thread copies no cell.
class TSINGLE {
 public:
  // Singles for columns 1..sizeX and rows 1..sizeY, all 0.
  void Allocate(std::int32_t sizeX, std::int32_t sizeY);
  // As Allocate, but the cells are left uninitialised: the caller writes
  // every one of them.
  void AllocateToFill(std::int32_t sizeX, std::int32_t sizeY);
  // Takes over sizeY rows of sizeX 16-bit samples (Sample is std::int16_t
  // or std::uint16_t); the height of a sample s is heights[pattern of s].
  template <typename Sample>
  void TakeSamples(std::vector<Sample, UninitialisedAllocator<Sample>>&& samples,
                   std::int32_t sizeX, std::int32_t sizeY,
                   std::shared_ptr<const SampleHeights> heights);

  float operator()(std::int32_t x, std::int32_t y) const {
    const std::size_t i = Index(x, y);
    return heights_ ? (*heights_)[patterns_[i]] : cells_[i];
  }
  // The cell to write; a matrix of samples, or one shared with a copy, first
  // becomes Singles of its own.
  float& operator()(std::int32_t x, std::int32_t y) { return Cells()[Index(x, y)]; }
  // Row y from column 1 on, to write (as operator()).
  float* Row(std::int32_t y) { return Cells() + Index(1, y); }

  // The image's columns and rows, 0 before the first Allocate.
  std::int32_t Columns() const { return columns_; }
  std::int32_t Rows() const { return rows_; }

  // Colours of the cells from another image of the same grid (a photon
  // file's mean arrival times): each 0 to 1 on the colour scale, or NaN for
  // a hole, row 1 first; null for the heights' own colours. Copies share
  // them; Allocate, AllocateToFill and TakeSamples drop them.
  void SetColours(std::shared_ptr<const std::vector<float>> colours) {
    colours_ = std::move(colours);
  }
  const float* Colours() const { return colours_ ? colours_->data() : nullptr; }

  // Calls read(heights) with an object whose heights(x, y) is Matrix(x, y),
  // resolved once for the whole matrix rather than at every cell.
  template <typename Read>
  decltype(auto) Visit(Read&& read) const {
    if (heights_) return read(SampleCells{patterns_, heights_->data(), Stride()});
    return read(SingleCells{cells_, Stride()});
  }

 private:
  using Singles = std::vector<float, UninitialisedAllocator<float>>;
  struct SingleCells {
    const float* cells;
    std::size_t stride;
    float operator()(std::int32_t x, std::int32_t y) const {
      return cells[static_cast<std::size_t>(y - 1) * stride + static_cast<std::size_t>(x - 1)];
    }
  };
  struct SampleCells {
    const std::uint16_t* patterns;
    const float* heights;
    std::size_t stride;
    float operator()(std::int32_t x, std::int32_t y) const {
      return heights[patterns[static_cast<std::size_t>(y - 1) * stride +
                              static_cast<std::size_t>(x - 1)]];
    }
  };

  std::size_t Stride() const { return static_cast<std::size_t>(columns_); }
  std::size_t Index(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>(y - 1) * Stride() + static_cast<std::size_t>(x - 1);
  }
  // Singles of its own, and where they start.
  float* Cells();
  void Adopt(std::shared_ptr<Singles> singles, std::int32_t sizeX, std::int32_t sizeY);

  std::shared_ptr<Singles> singles_;              // the Singles, or null
  std::shared_ptr<const void> samples_;           // owns the samples, or null
  const float* cells_ = nullptr;                  // singles_'s cells
  const std::uint16_t* patterns_ = nullptr;       // the samples' bit patterns
  std::shared_ptr<const SampleHeights> heights_;  // with the samples, null for Singles
  std::shared_ptr<const std::vector<float>> colours_;
  std::int32_t columns_ = 0;
  std::int32_t rows_ = 0;
};

template <typename Sample>
void TSINGLE::TakeSamples(std::vector<Sample, UninitialisedAllocator<Sample>>&& samples,
                          std::int32_t sizeX, std::int32_t sizeY,
                          std::shared_ptr<const SampleHeights> heights) {
  static_assert(sizeof(Sample) == 2 && std::is_integral_v<Sample>);
  if (sizeX < 0 || sizeY < 0 ||
      samples.size() != static_cast<std::size_t>(sizeX) * static_cast<std::size_t>(sizeY))
    throw std::invalid_argument("samples do not fill the matrix");
  auto owner =
      std::make_shared<std::vector<Sample, UninitialisedAllocator<Sample>>>(std::move(samples));
  // A signed sample and its unsigned counterpart may be read through each
  // other's type; the unsigned one is the sample's bit pattern.
  patterns_ = reinterpret_cast<const std::uint16_t*>(owner->data());
  samples_ = std::move(owner);
  heights_ = std::move(heights);
  singles_.reset();
  colours_.reset();
  cells_ = nullptr;
  columns_ = sizeX;
  rows_ = sizeY;
}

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
