#include "viewer/gl/viewcontext.h"

#include <GL/gl.h>

#include <exception>

#include "viewer/gl/painter.h"
#include "viewer/gl/sceneframe.h"
#include "viewer/gl/surfacebuffers.h"

namespace rastelo {

namespace {

// The view draws into frames of its own, so the context's own surface is
// the smallest there is.
constexpr int kSurfaceSide = 1;

// Draws a small scene with everything a frame of the viewer has (lit
// surface, walls, captions, title), so that the driver compiles its drawing
// states now rather than at the window's first frame.
void DrawSampleScene() {
  constexpr int kSide = 8, kFrameSide = 64;
  ViewerState state;
  state.Matrix.Allocate(kSide, kSide);
  for (std::int32_t x = 1; x <= kSide; ++x)
    for (std::int32_t y = 1; y <= kSide; ++y)
      state.Matrix(x, y) = static_cast<float>(x + y - 2) / (2 * kSide - 2);
  state.MXSize = state.MYSize = kSide;
  state.FileName = "sample";
  state.XScale = state.YScale = "1.00 nm";
  state.ZScale = "0.10 nm";
  OverlayOptions options;
  options.showLight = true;
  SceneFrame frame;
  SurfaceBuffers surface;
  if (frame.Bind(kFrameSide, kFrameSide)) {
    ResizeView(kFrameSide, kFrameSide);
    PaintScene(state, options, kFrameSide, kFrameSide, surface);
    glFinish();
  }
  surface.Release();
  frame.Release();  // deleting the bound frame binds the default one again
}

}  // namespace

ViewContext::ViewContext()
    : maker_([this] {
        try {
          view_ = std::make_unique<OffscreenView>(kSurfaceSide, kSurfaceSide);
          view_->MakeCurrent();
          DrawSampleScene();
          view_->Release();
        } catch (const std::exception& e) {
          if (view_) view_->Release();
          view_.reset();
          error_ = e.what();
        }
      }) {}

ViewContext::~ViewContext() {
  Wait();
}

void ViewContext::Wait() {
  if (maker_.joinable()) maker_.join();
}

bool ViewContext::MakeCurrent() {
  Wait();
  if (!view_) return false;
  try {
    view_->MakeCurrent();
  } catch (const std::exception&) {
    // Another kind of context is current on this thread (a GLX window of
    // the same program): the view waits until it is released.
    return false;
  }
  return true;
}

const std::string& ViewContext::Error() {
  Wait();
  return error_;
}

void ViewContext::Release() {
  if (view_) view_->Release();
}

}  // namespace rastelo
