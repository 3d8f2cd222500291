#include "viewer/gl/offscreen.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <mutex>
#include <string>

#include "heightmap/errors.h"

namespace rastelo {

namespace {

// Views are made one at a time: the X error handler below reports into one
// flag, and GLUT is initialised by the first view.
std::mutex creation;
bool xErrorSeen = false;

// The default handler of X protocol errors ends the program; a driver that
// refuses a pbuffer should fail the picture instead.
int NoteXError(Display*, XErrorEvent*) {
  xErrorSeen = true;
  return 0;
}

// Each view has its own display connection, but libGL and GLUT share
// Xlib's global state between the threads that draw; this must come before
// any other call of Xlib.
void InitialiseXlibOnce() {
  static std::once_flag once;
  std::call_once(once, [] { XInitThreads(); });
}

// GLUT needs an open display with OpenGL, or it ends the program.
void InitialiseGlutOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    int argc = 1;
    char name[] = "rastelo-convert";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    XSetErrorHandler(NoteXError);
  });
}

std::string DisplayName() {
  const char* name = XDisplayName(nullptr);
  return name && *name ? std::string("\"") + Printable(name) + "\"" : "(DISPLAY is not set)";
}

}  // namespace

struct OffscreenView::Glx {
  Display* display = nullptr;
  GLXPbuffer pbuffer = 0;
  GLXContext context = nullptr;

  ~Glx() {
    if (!display) return;
    if (context) glXDestroyContext(display, context);
    if (pbuffer) glXDestroyPbuffer(display, pbuffer);
    XCloseDisplay(display);
  }
};

OffscreenView::OffscreenView(int width, int height)
    : glx_(std::make_unique<Glx>()), width_(width), height_(height) {
  if (width < 1 || height < 1 || width > kMaxOffscreenSide || height > kMaxOffscreenSide)
    throw Error("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels cannot be drawn (each side 1 to " + std::to_string(kMaxOffscreenSide) +
                ")");
  std::lock_guard lock(creation);
  InitialiseXlibOnce();
  // GLUT ends the program when it finds no display, so the display is
  // tried here first.
  glx_->display = XOpenDisplay(nullptr);
  if (!glx_->display)
    throw Error("cannot open the X display " + DisplayName() +
                ", which drawing the pictures needs for its fonts; run without a screen as "
                "xvfb-run -a rastelo-convert --bmp ...");
  Display* const display = glx_->display;
  // Nor may the display lack OpenGL.
  int errorBase = 0, eventBase = 0;
  if (!glXQueryExtension(display, &errorBase, &eventBase))
    throw Error("the X display " + DisplayName() +
                " offers no OpenGL (it lacks the GLX extension); run under xvfb-run -a, "
                "whose virtual display has it");
  InitialiseGlutOnce();

  const int attributes[] = {GLX_DRAWABLE_TYPE,
                            GLX_PBUFFER_BIT,
                            GLX_RENDER_TYPE,
                            GLX_RGBA_BIT,
                            GLX_RED_SIZE,
                            8,
                            GLX_GREEN_SIZE,
                            8,
                            GLX_BLUE_SIZE,
                            8,
                            GLX_DEPTH_SIZE,
                            16,
                            None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
  if (!configs || count == 0) {
    if (configs) XFree(configs);
    throw Error("the X display " + DisplayName() +
                " offers no OpenGL drawing without a window (GLX pbuffers); run under "
                "xvfb-run -a");
  }
  const GLXFBConfig config = configs[0];
  XFree(configs);

  xErrorSeen = false;
  const int size[] = {
      GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, GLX_PRESERVED_CONTENTS, True, None};
  glx_->pbuffer = glXCreatePbuffer(display, config, size);
  glx_->context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
  XSync(display, False);
  if (xErrorSeen || !glx_->pbuffer || !glx_->context)
    throw Error("the OpenGL driver cannot draw a picture of " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels without a window; try a smaller --view-size");
}

OffscreenView::~OffscreenView() {
  Release();
}

void OffscreenView::MakeCurrent() {
  if (!glXMakeContextCurrent(glx_->display, glx_->pbuffer, glx_->pbuffer, glx_->context))
    throw Error("cannot draw into the OpenGL context of a picture");
  glViewport(0, 0, width_, height_);
}

void OffscreenView::Release() {
  if (glXGetCurrentContext() == glx_->context)
    glXMakeContextCurrent(glx_->display, None, None, nullptr);
}

}  // namespace rastelo
