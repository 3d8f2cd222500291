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
  // What a frame drawn while the view moves may take of the renderer, so
  // that with the window's own drawing around it more than 30 frames a
  // second reach the screen.
  static constexpr double kMovingFrameSeconds = 0.022;

  // A frame took `surfaceSeconds` for a surface of `points` grid points and
  // `otherSeconds` for everything else (walls, captions, title), each
  // finished by the renderer.
  void Measured(std::int64_t points, double surfaceSeconds, double otherSeconds) {
    if (points > 0 && surfaceSeconds > 0)
      secondsPerPoint_ = surfaceSeconds / static_cast<double>(points);
    if (otherSeconds >= 0) otherSeconds_ = otherSeconds;
  }
  double SecondsPerPoint() const { return secondsPerPoint_; }

  // How many grid points a surface may have to be drawn within `seconds`,
  // with or without the rest of a frame around it.
  std::int64_t PointsWithin(double seconds, bool wholeFrame = false) const {
    const double left = seconds - (wholeFrame ? otherSeconds_ : 0.0);
    return left > 0 ? static_cast<std::int64_t>(left / secondsPerPoint_) : 0;
  }

  // Of the levels with these points, finest first, the finest for which
  // available(level) holds and whose whole frame is expected within
  // `seconds`; else the coarsest available one; -1 when none is.
  template <typename Available>
  std::int32_t Choose(std::span<const std::int64_t> points, Available available,
                      double seconds = kMovingFrameSeconds) const {
    std::int32_t coarsest = -1;
    const std::int64_t within = PointsWithin(seconds, true);
    for (std::size_t level = 0; level < points.size(); ++level) {
      if (!available(static_cast<std::int32_t>(level))) continue;
      if (points[level] <= within) return static_cast<std::int32_t>(level);
      coarsest = static_cast<std::int32_t>(level);
    }
    return coarsest;
  }

 private:
  // Until a frame is measured: a software renderer's pace.
  double secondsPerPoint_ = 1e-7;
  double otherSeconds_ = 0;
};

}  // namespace rastelo
