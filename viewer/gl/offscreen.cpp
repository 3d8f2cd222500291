#include "viewer/gl/offscreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <malloc.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "heightmap/errors.h"

namespace rastelo {

namespace {

// EGL's error codes by name, for messages that say what really failed.
std::string EglError() {
  // Reading the code also resets it, so this must run straight after the failing call, before any
  // other EGL call on the same thread.
  const EGLint code = eglGetError();
  switch (code) {
    case EGL_NOT_INITIALIZED:
      return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS:
      return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC:
      return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE:
      return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG:
      return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT:
      return "EGL_BAD_CONTEXT";
    case EGL_BAD_DISPLAY:
      return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH:
      return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER:
      return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE:
      return "EGL_BAD_SURFACE";
    default: {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(code));
      return std::string("EGL error ") + hex;
    }
  }
}

const std::string kNoOffscreenHint =
    "; drawing without a display needs Mesa's EGL (Debian package libegl-mesa0) or a driver "
    "with EGL devices";

// Matches whole names in a space-separated list. Looking for EGL_EXT_platform in
// "EGL_EXT_platform_device" finds it at 0, but the character at 16 is an underscore, so the search
// goes on and ends in false.
bool Has(const char* extensions, std::string_view name) {
  if (!extensions) return false;
  const std::string_view all(extensions);
  for (std::size_t at = all.find(name); at != std::string_view::npos; at = all.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    if ((at == 0 || all[at - 1] == ' ') && (end == all.size() || all[end] == ' ')) return true;
  }
  return false;
}

// The one EGL display of the program, made and initialised by the first
// view: Mesa's surfaceless platform (a GPU's render node where there is one,
// software elsewhere), else the first EGL device that can be opened (drivers
// without Mesa's platform). Neither needs a window system or a display
// server.
struct Display {
  EGLDisplay display = EGL_NO_DISPLAY;
  // Pbuffers and contexts are both made from this one configuration, which keeps them compatible
  // when they are made current together.
  EGLConfig config = nullptr;
  std::string error;  // why there is none
};

// Folds a failed lookup and a failed initialisation into EGL_NO_DISPLAY, so callers test one
// value. A failed lookup skips eglInitialize, leaving its error code for EglError.
EGLDisplay Initialised(EGLDisplay display) {
  EGLint major = 0, minor = 0;
  return display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor) ? display
                                                                             : EGL_NO_DISPLAY;
}

// Collects the reasons in `why` as each way fails. When a device opens after the surfaceless
// attempt failed, `why` still holds the earlier reason, so only the returned display tells
// success.
EGLDisplay OpenDisplay(std::string& why) {
  // Without a display this asks for the client extensions, which must be known before choosing a
  // platform to open.
  const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!extensions) {
    why = "EGL has no driver (" + EglError() + ")";
    return EGL_NO_DISPLAY;
  }
  if (Has(extensions, "EGL_MESA_platform_surfaceless")) {
    const EGLDisplay display = Initialised(
        eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
    if (display != EGL_NO_DISPLAY) return display;
    why = "EGL cannot open Mesa's surfaceless display (" + EglError() + ")";
  } else {
    why = "EGL offers no surfaceless display (EGL_MESA_platform_surfaceless)";
  }
  if (!Has(extensions, "EGL_EXT_platform_device")) return EGL_NO_DISPLAY;
  // An extension function has to be looked up at run time, and the pointer is tested before it is
  // called.
  const auto queryDevices =
      reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  EGLDeviceEXT devices[16];
  EGLint count = 0;
  if (!queryDevices || !queryDevices(16, devices, &count) || count < 1) {
    why += " and no device";
    return EGL_NO_DISPLAY;
  }
  for (EGLint i = 0; i < count; ++i) {
    const EGLDisplay display =
        Initialised(eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr));
    if (display != EGL_NO_DISPLAY) return display;
  }
  // The code named here comes from the last device tried, as each attempt may replace the one
  // before.
  why += " and cannot open any of its " + std::to_string(count) + " devices (" + EglError() + ")";
  return EGL_NO_DISPLAY;
}

Display MakeDisplay() {
  Display d;
  d.display = OpenDisplay(d.error);
  if (d.display == EGL_NO_DISPLAY) {
    d.error += kNoOffscreenHint;
    return d;
  }
  // Drops what a failed surfaceless attempt left behind; the constructor takes any text here as a
  // failure.
  d.error.clear();
  // Asked once here; each view binds the API on its own thread.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    d.error = "the EGL driver offers no desktop OpenGL (" + EglError() + ")" + kNoOffscreenHint;
    return d;
  }
  // The colour and depth sizes are minimums, so the chosen configuration may have more bits.
  const EGLint attributes[] = {EGL_SURFACE_TYPE,
                               EGL_PBUFFER_BIT,
                               EGL_RENDERABLE_TYPE,
                               EGL_OPENGL_BIT,
                               EGL_RED_SIZE,
                               8,
                               EGL_GREEN_SIZE,
                               8,
                               EGL_BLUE_SIZE,
                               8,
                               EGL_DEPTH_SIZE,
                               16,
                               EGL_NONE};
  EGLint count = 0;
  // eglChooseConfig can succeed with no match, so the count is tested as well.
  if (!eglChooseConfig(d.display, attributes, &d.config, 1, &count) || count < 1)
    d.error = "the EGL driver has no OpenGL pbuffer with 8-bit colours and a depth buffer" +
              kNoOffscreenHint;
  return d;
}

// A software renderer allocates and frees tens of megabytes of scratch
// memory for every frame of a large surface. With the C library's default
// thresholds each such block is mapped afresh, or the heap trimmed after it,
// so that every frame pays for page faults on all of it: about 40 % of a
// frame's time. The heap keeps blocks up to 32 MiB (the largest the library
// allows) and up to 128 MiB of free memory at its end for the next frame.
void KeepScratchMemoryForTheNextFrame() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

// Drawing in two contexts of one display at once is not safe on Mesa's
// software renderer (llvmpipe): a context that maps any resource (as
// glReadPixels, the glyph texture of glBitmap and glBufferData do) first
// walks the command scenes of every context of the display, to flush those
// that use the resource, without those contexts' own locks, and so reads a
// scene that another thread is filling or has just freed (a segfault in
// lp_scene_is_resource_referenced). EGL gives one display per device, so the
// contexts cannot be kept apart; the driver rasterises the scenes of all
// contexts of a display one at a time on its shared threads anyway. So at
// most one thread of the program draws at a time: it holds this lock from
// the MakeCurrent of one of its views until it releases the view current on
// it. A thread that makes another view current meanwhile keeps the lock.
std::mutex& DrawingLock() {
  static std::mutex lock;
  return lock;
}
// The view that holds the drawing lock for this thread, if any.
thread_local const OffscreenView* tDrawing = nullptr;

const Display& TheDisplay() {
  static const Display display = [] {
    KeepScratchMemoryForTheNextFrame();
    return MakeDisplay();
  }();
  return display;
}

}  // namespace

// Owns one view's surface and context, but not the display, which other views share. If the
// constructor throws halfway, this member is still destroyed, and the tests skip whatever was not
// made yet.
struct OffscreenView::Egl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;

  ~Egl() {
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
  }
};

OffscreenView::OffscreenView(int width, int height)
    : egl_(std::make_unique<Egl>()), width_(width), height_(height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide)
    throw Error("a picture of " + size + " cannot be drawn (each side 1 to " +
                std::to_string(kMaxPictureSide) + ")");
  const Display& d = TheDisplay();
  // Both tests are needed: a display that opened but lacks desktop OpenGL or a fitting
  // configuration stays set, with the reason in `error`.
  if (d.display == EGL_NO_DISPLAY || !d.error.empty())
    throw Error("cannot draw pictures: " + d.error);
  egl_->display = d.display;
  // The client API is chosen per thread, and views are made on the threads
  // that first need them.
  eglBindAPI(EGL_OPENGL_API);
  const EGLint surfaceSize[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  // EGL_LARGEST_PBUFFER is not requested, so a size that cannot be allocated fails here instead of
  // yielding a smaller surface.
  egl_->surface = eglCreatePbufferSurface(d.display, d.config, surfaceSize);
  if (egl_->surface == EGL_NO_SURFACE)
    throw Error("the OpenGL driver cannot draw a picture of " + size + " (" + EglError() +
                "); try a smaller --view-size");
  // The compatibility profile keeps the fixed-function calls, such as glBitmap, that a core
  // profile lacks.
  const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  egl_->context = eglCreateContext(d.display, d.config, EGL_NO_CONTEXT, contextAttributes);
  if (egl_->context == EGL_NO_CONTEXT)
    throw Error("the OpenGL driver cannot make a context for drawing pictures (" + EglError() +
                ")");
}

OffscreenView::~OffscreenView() {
  // EGL puts off destroying a context while it is current, so it is let go before the handles are
  // destroyed.
  Release();
}

void OffscreenView::MakeCurrent() {
  std::unique_lock drawing(DrawingLock(), std::defer_lock);
  if (!tDrawing) drawing.lock();
  eglBindAPI(EGL_OPENGL_API);
  if (!eglMakeCurrent(egl_->display, egl_->surface, egl_->surface, egl_->context))
    throw Error("cannot draw into the OpenGL context of a picture (" + EglError() + ")");
  glViewport(0, 0, width_, height_);
  if (drawing.owns_lock()) drawing.release();
  tDrawing = this;
}

void OffscreenView::Release() {
  eglBindAPI(EGL_OPENGL_API);
  if (eglGetCurrentContext() == egl_->context)
    eglMakeCurrent(egl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (tDrawing == this) {
    tDrawing = nullptr;
    DrawingLock().unlock();
  }
}

}  // namespace rastelo
