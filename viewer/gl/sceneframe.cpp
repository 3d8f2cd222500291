/*
 * Keeps a framebuffer with colour and depth renderbuffers for drawing off the window; Bind makes
 * it on first use, reuses it while the size stays the same and rebuilds it otherwise.
 */
#include "viewer/gl/sceneframe.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

namespace rastelo {

// Needs the context that made the objects current, unless Release has already run.
SceneFrame::~SceneFrame() {
  Release();
}

void SceneFrame::Release() {
  if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
  if (colour_) glDeleteRenderbuffers(1, &colour_);
  if (depth_) glDeleteRenderbuffers(1, &depth_);
  // Zeroed names make a repeated Release do nothing and the next Bind build afresh.
  framebuffer_ = colour_ = depth_ = 0;
  width_ = height_ = 0;
}

bool SceneFrame::Bind(int width, int height) {
  // Clamped before the comparison, so repeated calls with 0 x 600 keep reusing one 1 x 600
  // framebuffer.
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (framebuffer_ && (width != width_ || height != height_)) Release();
  if (!framebuffer_) {
    glGenFramebuffers(1, &framebuffer_);
    glGenRenderbuffers(1, &colour_);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    width_ = width;
    height_ = height;
    // On failure framebuffer 0 stays bound and no names are kept, so a later Bind tries again.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      Release();
      return false;
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  return true;
}

}  // namespace rastelo
