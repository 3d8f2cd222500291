#pragma once
// An OpenGL context without any window: a GLX pbuffer of a fixed size on the
// X display, for drawing the viewer's pictures from the command line. The X
// display is needed only because GLUT, whose bitmap fonts write the captions
// and the title, opens one; under xvfb-run a virtual display serves.
//
// Each OffscreenView has its own connection to the display and its own
// context, so several may draw at the same time on different threads; one
// view is current on at most one thread at a time.

#include <memory>

namespace rastelo {

// The largest side of a picture drawn without a window. A picture of 8192 x
// 8192 pixels is 256 MiB in memory and on disk; more is no view anyone looks
// at, and most OpenGL drivers refuse larger drawables anyway.
inline constexpr int kMaxOffscreenSide = 8192;

class OffscreenView {
 public:
  // Opens the display named by $DISPLAY and makes a compatibility context
  // with 8-bit red, green, blue and a 16-bit depth buffer on a pbuffer of
  // width x height pixels (1..kMaxOffscreenSide each). Initialises GLUT once
  // per program. Throws rastelo::Error saying what to do when there is no
  // display (run under xvfb-run -a) or the driver refuses the pbuffer.
  OffscreenView(int width, int height);
  ~OffscreenView();
  OffscreenView(const OffscreenView&) = delete;
  OffscreenView& operator=(const OffscreenView&) = delete;

  // Makes the context current on the calling thread, with the viewport set
  // to the whole pbuffer; Release undoes it, so another thread may take the
  // view.
  void MakeCurrent();
  void Release();

  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  struct Glx;
  std::unique_ptr<Glx> glx_;
  int width_, height_;
};

}  // namespace rastelo
