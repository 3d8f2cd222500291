#pragma once
// How much of a surface a frame can afford while the view moves: the level of
// detail follows the measured time of the last frame drawn, so that turning,
// moving, relighting or resizing stays fluid on any renderer. A fast
// graphics processor keeps the full surface; a software renderer gets a
// coarser grid, and the full one once the view rests.

#include <cstdint>
#include <span>

namespace rastelo {

class DetailChooser {
 public:
  // What a frame drawn while the view moves may take: 30 frames a second
  // and more, with room for the window around it.
  static constexpr double kMovingFrameSeconds = 0.02;

  // A whole frame of a surface of `points` grid points took `seconds`,
  // everything drawn.
  void Measured(std::int64_t points, double seconds) {
    if (points > 0 && seconds > 0) secondsPerPoint_ = seconds / static_cast<double>(points);
  }
  double SecondsPerPoint() const { return secondsPerPoint_; }

  // How many grid points a frame may have to be drawn within `seconds`.
  std::int64_t PointsWithin(double seconds) const {
    return static_cast<std::int64_t>(seconds / secondsPerPoint_);
  }

  // Of the levels with these points, finest first, the finest for which
  // available(level) holds and that is expected within `seconds`; else the
  // coarsest available one; -1 when none is.
  template <typename Available>
  std::int32_t Choose(std::span<const std::int64_t> points, Available available,
                      double seconds = kMovingFrameSeconds) const {
    std::int32_t coarsest = -1;
    for (std::size_t level = 0; level < points.size(); ++level) {
      if (!available(static_cast<std::int32_t>(level))) continue;
      if (points[level] <= PointsWithin(seconds)) return static_cast<std::int32_t>(level);
      coarsest = static_cast<std::int32_t>(level);
    }
    return coarsest;
  }

 private:
  // Until a frame is measured: a software renderer's pace.
  double secondsPerPoint_ = 1e-7;
};

}  // namespace rastelo
