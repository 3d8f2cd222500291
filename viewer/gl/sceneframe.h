#pragma once
// A frame drawn away from the screen: colour and a 24-bit depth buffer of a
// view's size in a framebuffer object of the current OpenGL context. A frame
// drawn in pieces is drawn here and shown only when complete, so that no
// half-drawn frame is ever shown.

namespace rastelo {

class SceneFrame {
 public:
  SceneFrame() = default;
  ~SceneFrame();  // the context must be current
  SceneFrame(const SceneFrame&) = delete;
  SceneFrame& operator=(const SceneFrame&) = delete;

  // Binds the frame for drawing and reading, made anew when its size
  // changed. False when the driver cannot make it.
  bool Bind(int width, int height);
  void Release();

  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  unsigned framebuffer_ = 0, colour_ = 0, depth_ = 0;
  int width_ = 0, height_ = 0;
};

}  // namespace rastelo
