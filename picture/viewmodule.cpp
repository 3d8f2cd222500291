/*
 * Hands out drawings made by a module that is loaded at run time. The first call of
 * LoadViewPictures finds the module's path, opens it and looks up its entry point, leaving either
 * that function or a failure text in function statics. Later calls, from whichever thread, reuse
 * that outcome.
 */
#include "picture/viewmodule.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "heightmap/errors.h"

namespace rastelo {

std::string ViewModulePath() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path folder = error ? std::filesystem::path(".") : program.parent_path();
  return (folder / RASTELO_VIEW_MODULE).lexically_normal().string();
}

std::unique_ptr<ViewPictures> LoadViewPictures(int width, int height, const Levelling& level,
                                               bool levelCounts) {
  static std::once_flag once;
  static MakeViewPicturesFunction make = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    const std::string path = ViewModulePath();
    // Never unloaded: its drawing may be in use until the program ends.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      // dlerror clears its message when read, so it is asked once and the answer kept.
      const char* why = dlerror();
      failure = "cannot load the drawing module \"" + Printable(path) +
                "\": " + Printable(why ? why : "unknown reason") +
                " (it needs OpenGL and EGL: Debian packages libopengl0, libegl1 and "
                "libegl-mesa0)";
      // Returning normally completes the once, so a failed load is not tried again and later calls
      // throw the same text.
      return;
    }
    make = reinterpret_cast<MakeViewPicturesFunction>(dlsym(module, kMakeViewPicturesSymbol));
    if (!make)
      failure = "the drawing module \"" + Printable(path) + "\" has no " + kMakeViewPicturesSymbol +
                "; it belongs to another version of rastelo-convert";
  });
  if (!make) throw Error(failure);
  return make(width, height, level, levelCounts);
}

}  // namespace rastelo
