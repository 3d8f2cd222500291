#include "viewer/gl/filepicture.h"

#include <GL/gl.h>

#include <cstdint>
#include <utility>

#include "heightmap/errors.h"
#include "drawing/png.h"
#include "drawing/bmp.h"
#include "viewer/gl/painter.h"
#include "viewer/gl/savepicture.h"
#include "viewer/links.h"
#include "viewer/viewercontroller.h"

namespace rastelo {

namespace {

// Releases the view however drawing ends.
struct Current {
  explicit Current(OffscreenView& view) : view(view) { view.MakeCurrent(); }
  ~Current() { view.Release(); }
  OffscreenView& view;
};

// A file loaded by the window's own behaviour, ready to be drawn.
class LoadedFile {
 public:
  // Throws rastelo::Error with the viewer's message when the file cannot be
  // shown.
  LoadedFile(const std::string& fileName, const Levelling& level, bool levelCounts)
      : list_(fileName), viewer_(list_, Hooks(error_)) {
    // Photon records on an illegal channel were counted when the file was
    // converted; the picture must not print a line for each of them.
    LoadHooks loadHooks;
    loadHooks.illegalChannels = [](std::uint64_t) {};
    viewer_.SetLoadHooks(loadHooks);
    viewer_.SetLevelling(level, levelCounts);
    if (!viewer_.ShowFile(fileName)) throw Error(error_);
  }

  // The frame the window draws when it is first shown, after its view got
  // its size, drawn into `view` (made current here, and released again).
  ViewPixels Draw(OffscreenView& view) const {
    Current current(view);
    SurfaceBuffers surface;  // freed while the view is still current
    ResizeView(view.Width(), view.Height());
    PaintScene(viewer_.State(), viewer_.Controls().Overlay(), view.Width(), view.Height(), surface);
    glFinish();
    return ReadView();
  }

 private:
  static ViewerHooks Hooks(std::string& error) {
    ViewerHooks hooks;
    hooks.showError = [&error](std::string_view text, std::string_view) { error = text; };
    return hooks;
  }

  SingleFileList list_;
  std::string error_;
  ViewerController viewer_;
};

void Write(const ViewPictureNames& pictures, ViewPixels& pixels) {
  // The PNG first: the BMP writer turns the pixels into its own byte order.
  if (!pictures.png.empty())
    WritePng(pictures.png, {pixels.width, pixels.height, 4, true}, pixels.rgba);
  if (!pictures.bmp.empty()) WriteBmp(pictures.bmp, pixels.width, pixels.height, pixels.rgba);
}

}  // namespace

void SaveFilePicture(OffscreenView& view, const std::string& fileName,
                     const ViewPictureNames& pictures, const Levelling& level, bool levelCounts) {
  const LoadedFile file(fileName, level, levelCounts);
  ViewPixels pixels = file.Draw(view);
  Write(pictures, pixels);
}

FilePictures::FilePictures(int width, int height, Levelling level, bool levelCounts)
    : level_(std::move(level)), levelCounts_(levelCounts), view_(width, height) {}

void FilePictures::Draw(const std::string& fileName, const ViewPictureNames& pictures) {
  const LoadedFile file(fileName, level_, levelCounts_);
  ViewPixels pixels;
  {
    std::lock_guard drawing(mutex_);
    pixels = file.Draw(view_);
  }
  Write(pictures, pixels);
}

}  // namespace rastelo
