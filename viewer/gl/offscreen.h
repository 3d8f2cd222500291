#pragma once
// An OpenGL context without any window or display: a pbuffer of a fixed size
// made through EGL on Mesa's surfaceless platform, which draws on the GPU's
// render node where the machine has one and in software (llvmpipe)
// elsewhere. No X server is needed, so pictures are drawn the same way on a
// desktop, a cluster node or in a file manager's sandbox.
//
// Each OffscreenView has its own context and surface, and views may be made
// and used on any threads, but one thread of the program draws at a time:
// MakeCurrent waits while a view is current on another thread (the software
// renderer cannot draw in two contexts at once, see offscreen.cpp). A view
// is current on at most one thread at a time; a thread that holds one
// current must release it before it waits for another thread that draws.

#include <memory>

#include "drawing/picturesize.h"

namespace rastelo {

class OffscreenView {
 public:
  // Makes a compatibility-profile context with 8-bit red, green, blue and a
  // 16-bit depth buffer on a pbuffer of width x height pixels (1 to
  // kMaxPictureSide each). Throws rastelo::Error saying what failed (no EGL
  // driver, no OpenGL through it, a size the driver refuses), with EGL's own
  // error name.
  OffscreenView(int width, int height);
  ~OffscreenView();
  OffscreenView(const OffscreenView&) = delete;
  OffscreenView& operator=(const OffscreenView&) = delete;

  // Makes the context current on the calling thread, with the viewport set
  // to the whole pbuffer, once no view is current on another thread; Release
  // undoes it, so that another thread may draw (in this view or another).
  void MakeCurrent();
  void Release();

  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  struct Egl;
  std::unique_ptr<Egl> egl_;
  int width_, height_;
};

}  // namespace rastelo
