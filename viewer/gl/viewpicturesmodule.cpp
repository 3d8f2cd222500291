// The module that rastelo-convert loads to draw the viewer's pictures
// (picture/viewmodule.h): FilePictures behind the module's one entry point.

#include "picture/viewmodule.h"
#include "viewer/gl/filepicture.h"

namespace rastelo {
namespace {

class ModulePictures : public ViewPictures {
 public:
  ModulePictures(int width, int height, const Levelling& level, bool levelCounts)
      : pictures_(width, height, level, levelCounts) {}
  void Draw(const std::string& file, const std::string& bmp, const std::string& png) override {
    pictures_.Draw(file, {bmp, png});
  }

 private:
  FilePictures pictures_;
};

}  // namespace
}  // namespace rastelo

extern "C" __attribute__((visibility("default"))) std::unique_ptr<rastelo::ViewPictures>
rastelo_make_view_pictures(int width, int height, const rastelo::Levelling& level,
                           bool levelCounts) {
  return std::make_unique<rastelo::ModulePictures>(width, height, level, levelCounts);
}

static_assert(
    std::is_same_v<decltype(&rastelo_make_view_pictures), rastelo::MakeViewPicturesFunction>);
