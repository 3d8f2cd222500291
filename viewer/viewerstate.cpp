#include "viewer/viewerstate.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <stdexcept>

namespace rastelo {

void TSINGLE::Allocate(std::int32_t sizeX, std::int32_t sizeY) {
  AllocateToFill(sizeX, sizeY);
  for (std::int32_t y = 1; y <= sizeY; ++y) std::fill_n(Row(y) + 1, sizeX, 0.0f);
}

void TSINGLE::AllocateToFill(std::int32_t sizeX, std::int32_t sizeY) {
  if (sizeX < 0 || sizeY < 0) throw std::invalid_argument("negative matrix size");
  constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max() - 10;
  if (sizeX > kLargest || sizeY > kLargest) throw std::length_error("matrix too large");
  const std::int64_t columns = std::int64_t{sizeX} + 10, rows = std::int64_t{sizeY} + 10;
  // Fresh memory, so that a failed allocation leaves the old matrix whole.
  std::vector<float, UninitialisedAllocator<float>> cells(static_cast<std::size_t>(columns * rows));
  cells_.swap(cells);
  columns_ = static_cast<std::int32_t>(columns);
  rows_ = static_cast<std::int32_t>(rows);
  std::fill_n(Row(0), columns_, 0.0f);
  for (std::int32_t y = 1; y <= sizeY; ++y) {
    Row(y)[0] = 0.0f;
    std::fill_n(Row(y) + sizeX + 1, 9, 0.0f);
  }
  std::fill(Row(sizeY + 1), cells_.data() + cells_.size(), 0.0f);
}

std::uint64_t NewSurfaceVersion() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

void ViewerState::InitVars() {
  const ViewDefaults& view = kViewDefaults;
  Cube_RotationX = view.Cube_RotationX;
  Cube_RotationY = view.Cube_RotationY;
  Cube_RotationZ = view.Cube_RotationZ;
  XPos = view.XPos;
  YPos = view.YPos;
  ZPos = view.ZPos;
  // Four runs of 64 entries, t = i / 64: blue to green, green to yellow,
  // yellow to red, red to white.
  for (int i = 1; i <= 64; ++i) {
    const double t = (4.0 * i) / 256.0;
    ColorTable[i - 1] = {0.0, t, 1.0 - t};
    ColorTable[i + 63] = {t, 1.0, 0.0};
    ColorTable[i + 127] = {1.0, 1.0 - t, 0.0};
    ColorTable[i + 191] = {1.0, t, t};
  }
  Spec = view.Spec;
  Amb = view.Amb;
  Pos = view.Pos;
  Diff = view.Diff;
  Faktor = OrigFaktor;
}

}  // namespace rastelo
