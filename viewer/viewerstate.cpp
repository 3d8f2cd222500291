/*
 * Manages the height matrix's storage, issues surface numbers and resets the view. Allocation and
 * conversion both install new Singles through Adopt, while writes pass through Cells, which first
 * separates a matrix from its samples or copies.
 */
#include "viewer/viewerstate.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <stdexcept>

namespace rastelo {

void TSINGLE::Allocate(std::int32_t sizeX, std::int32_t sizeY) {
  colours_.reset();
  AllocateToFill(sizeX, sizeY);
  std::fill(singles_->begin(), singles_->end(), 0.0f);
}

void TSINGLE::AllocateToFill(std::int32_t sizeX, std::int32_t sizeY) {
  colours_.reset();
  if (sizeX < 0 || sizeY < 0) throw std::invalid_argument("negative matrix size");
  // Widened before multiplying: 65536 x 65536 is 2^32, too big for 32 bits, while two int32 sizes
  // always fit in 64.
  const std::uint64_t cells = std::uint64_t(sizeX) * std::uint64_t(sizeY);
  if (cells > std::numeric_limits<std::size_t>::max() / sizeof(float))
    throw std::length_error("matrix too large");
  // Fresh memory, so that a failed allocation leaves the old matrix whole.
  Adopt(std::make_shared<Singles>(static_cast<std::size_t>(cells)), sizeX, sizeY);
}

// Needs a non-null vector. Leaves colours_ alone, so a matrix converted by Cells keeps its
// colours.
void TSINGLE::Adopt(std::shared_ptr<Singles> singles, std::int32_t sizeX, std::int32_t sizeY) {
  singles_ = std::move(singles);
  cells_ = singles_->data();
  samples_.reset();
  patterns_ = nullptr;
  heights_.reset();
  columns_ = sizeX;
  rows_ = sizeY;
}

float* TSINGLE::Cells() {
  if (heights_ || (singles_ && singles_.use_count() > 1)) {
    auto own = std::make_shared<Singles>(Stride() * static_cast<std::size_t>(rows_));
    float* out = own->data();
    // Reads the old form in Index order; Adopt must wait until the copy is done, because it
    // releases the samples.
    Visit([&](const auto& heights) {
      for (std::int32_t y = 1; y <= rows_; ++y)
        for (std::int32_t x = 1; x <= columns_; ++x) *out++ = heights(x, y);
    });
    Adopt(std::move(own), columns_, rows_);
  } else if (!singles_) {
    // An empty vector makes the dereference below valid before any Allocate.
    Adopt(std::make_shared<Singles>(), 0, 0);
  }
  return singles_->data();
}

std::uint64_t NewSurfaceVersion() {
  static std::atomic<std::uint64_t> last{0};
  // The atomic increment gives concurrent callers distinct numbers, starting at 1.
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
  ColorTable = ViewerColorTable();
  Spec = view.Spec;
  Amb = view.Amb;
  Pos = view.Pos;
  Diff = view.Diff;
  Faktor = OrigFaktor;
}

}  // namespace rastelo
