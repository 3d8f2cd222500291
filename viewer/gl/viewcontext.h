#pragma once
// The OpenGL context of a window's view. The view draws offscreen (an EGL
// context, as pictures without a window are drawn) into a frame of its own
// and hands the finished frame to the window as pixels: a window system
// then only copies them to the screen, which costs far less per frame than
// composing an OpenGL widget into its window.
//
// Making a context and the driver's first compilation of the painter's
// drawing states take a few hundred milliseconds on a software renderer; a
// ViewContext does both on a thread of its own as soon as it is made, by
// drawing a small sample scene, so that the window's first frame does not
// wait for them.

#include <memory>
#include <string>
#include <thread>

#include "viewer/gl/offscreen.h"

namespace rastelo {

class ViewContext {
 public:
  // Starts making the context on a thread of its own.
  ViewContext();
  ~ViewContext();  // waits for that thread; the context must not be current
  ViewContext(const ViewContext&) = delete;
  ViewContext& operator=(const ViewContext&) = delete;

  // Makes the context current on the calling thread, waiting until it is
  // made. False when it could not be made (Error() then says why), or while
  // a context of another kind (GLX) is current on this thread.
  bool MakeCurrent();
  // Undoes MakeCurrent, so that other contexts (another view, a GLX window)
  // may be current on this thread.
  void Release();

  // Why there is no context ("" when there is one), waiting until it is
  // made.
  const std::string& Error();

 private:
  void Wait();

  std::unique_ptr<OffscreenView> view_;
  std::string error_;
  std::thread maker_;
};

}  // namespace rastelo
