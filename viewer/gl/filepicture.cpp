#include "viewer/gl/filepicture.h"

#include <GL/gl.h>

#include <cstdint>

#include "heightmap/errors.h"
#include "viewer/gl/painter.h"
#include "viewer/gl/savepicture.h"
#include "viewer/links.h"
#include "viewer/viewercontroller.h"

namespace rastelo {

namespace {

// Releases the view however drawing ends.
struct Current {
  explicit Current(OffscreenView& view) : view(view) { view.MakeCurrent(); }
  ~Current() {
    DeleteSurfaceList();
    view.Release();
  }
  OffscreenView& view;
};

}  // namespace

void SaveFilePicture(OffscreenView& view, const std::string& fileName,
                     const std::string& pictureName) {
  SingleFileList list(fileName);
  std::string error;
  ViewerHooks hooks;
  hooks.showError = [&](std::string_view text, std::string_view) { error = text; };
  ViewerController viewer(list, hooks);
  // Photon records on an illegal channel were counted when the file was
  // converted; the picture must not print a line for each of them.
  LoadHooks loadHooks;
  loadHooks.illegalChannels = [](std::uint64_t) {};
  viewer.SetLoadHooks(loadHooks);
  if (!viewer.ShowFile(fileName)) throw Error(error);

  Current current(view);
  // The frame the window draws when it is first shown, after its view got
  // its size.
  ResizeView(view.Width(), view.Height());
  std::string titelwarn;
  PaintScene(viewer.StateForPainting(), viewer.Controls().Overlay(), view.Width(), view.Height(),
             titelwarn);
  glFinish();
  SavePicture(pictureName);
}

FilePictures::FilePictures(int width, int height) : width_(width), height_(height) {
  idle_.push_back(std::make_unique<OffscreenView>(width, height));
}

void FilePictures::Draw(const std::string& fileName, const std::string& pictureName) {
  std::unique_ptr<OffscreenView> view = Take();
  try {
    SaveFilePicture(*view, fileName, pictureName);
  } catch (...) {
    GiveBack(std::move(view));
    throw;
  }
  GiveBack(std::move(view));
}

std::unique_ptr<OffscreenView> FilePictures::Take() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<OffscreenView> view = std::move(idle_.back());
      idle_.pop_back();
      return view;
    }
  }
  return std::make_unique<OffscreenView>(width_, height_);
}

void FilePictures::GiveBack(std::unique_ptr<OffscreenView> view) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(view));
}

}  // namespace rastelo
