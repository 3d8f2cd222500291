/*
 * Remembers the GLX display, drawable and context current at construction and makes them current
 * again at destruction; with no current context neither end switches anything.
 */
#include "bench/glx_aside.h"

#include <GL/glx.h>

namespace rastelo::bench {

GlxAside::GlxAside()
    : display_(glXGetCurrentDisplay()),
      drawable_(glXGetCurrentDrawable()),
      context_(glXGetCurrentContext()) {
  if (context_) glXMakeCurrent(static_cast<Display*>(display_), None, nullptr);
}

GlxAside::~GlxAside() {
  if (context_)
    glXMakeCurrent(static_cast<Display*>(display_), drawable_, static_cast<GLXContext>(context_));
}

}  // namespace rastelo::bench
