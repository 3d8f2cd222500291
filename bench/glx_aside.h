#pragma once
// The viewer draws in an EGL context of its own and the bare programs in
// GLUT's GLX windows; one thread cannot go from a current context of one kind
// to one of the other directly. A GlxAside releases the GLX context current
// on this thread for its lifetime and makes it current again at its end, so
// that the viewer can draw in between.

namespace rastelo::bench {

class GlxAside {
 public:
  GlxAside();
  ~GlxAside();
  GlxAside(const GlxAside&) = delete;
  GlxAside& operator=(const GlxAside&) = delete;

 private:
  // Kept without X11's headers, whose macros clash with Qt's names.
  void* display_;
  unsigned long drawable_;
  void* context_;
};

}  // namespace rastelo::bench
