#pragma once
// The layout of the viewer window: its size, the control column on its
// right, and the OpenGL view that takes the rest. GUI-free, so that the
// pictures drawn without a window (rastelo-convert --bmp) are as large as
// the window's view.

#include <string>

namespace rastelo {

inline constexpr int kViewerWidth = 716;  // the window at its start
inline constexpr int kViewerHeight = 495;
inline constexpr int kViewerMinimumWidth = 500;
inline constexpr int kViewerMinimumHeight = 400;
inline constexpr int kControlColumnWidth = 134;

// The view: the window less the control column, at the window's full height.
inline constexpr int kViewWidth = kViewerWidth - kControlColumnWidth;
inline constexpr int kViewHeight = kViewerHeight;

// The view's size as rastelo-convert --view-size writes it: "582x495".
inline std::string ViewSizeText() {
  return std::to_string(kViewWidth) + "x" + std::to_string(kViewHeight);
}

}  // namespace rastelo
