#include "viewer/gl/filepicture.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "heightmap/errors.h"
#include "picture/png.h"
#include "viewer/bmp.h"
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

}  // namespace

void SaveFilePicture(OffscreenView& view, const std::string& fileName,
                     const ViewPictureNames& pictures, const Levelling& level, bool levelCounts) {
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
  viewer.SetLevelling(level, levelCounts);
  if (!viewer.ShowFile(fileName)) throw Error(error);

  ViewPixels pixels;
  {
    Current current(view);
    SurfaceBuffers surface;  // freed while the view is still current
    // The frame the window draws when it is first shown, after its view got
    // its size.
    ResizeView(view.Width(), view.Height());
    PaintScene(viewer.State(), viewer.Controls().Overlay(), view.Width(), view.Height(), surface);
    glFinish();
    pixels = ReadView();
  }
  // The PNG first: the BMP writer turns the pixels into its own byte order.
  if (!pictures.png.empty())
    WritePng(pictures.png, {pixels.width, pixels.height, 4, true}, pixels.rgba);
  if (!pictures.bmp.empty()) WriteBmp(pictures.bmp, pixels.width, pixels.height, pixels.rgba);
}

FilePictures::FilePictures(int width, int height, unsigned maxViews, Levelling level,
                           bool levelCounts)
    : width_(width),
      height_(height),
      maxViews_(maxViews > 0 ? maxViews : std::max(1u, std::thread::hardware_concurrency())),
      level_(std::move(level)),
      levelCounts_(levelCounts) {
  idle_.push_back(std::make_unique<OffscreenView>(width, height));
  made_ = 1;
}

void FilePictures::Draw(const std::string& fileName, const ViewPictureNames& pictures) {
  std::unique_ptr<OffscreenView> view = Take();
  try {
    SaveFilePicture(*view, fileName, pictures, level_, levelCounts_);
  } catch (...) {
    GiveBack(std::move(view));
    throw;
  }
  GiveBack(std::move(view));
}

unsigned FilePictures::Views() const {
  std::lock_guard lock(mutex_);
  return made_;
}

std::unique_ptr<OffscreenView> FilePictures::Take() {
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [&] { return !idle_.empty() || made_ < maxViews_; });
  if (!idle_.empty()) {
    std::unique_ptr<OffscreenView> view = std::move(idle_.back());
    idle_.pop_back();
    return view;
  }
  // Counted before it is made, outside the lock, so no other thread makes
  // one too many meanwhile.
  ++made_;
  lock.unlock();
  try {
    return std::make_unique<OffscreenView>(width_, height_);
  } catch (...) {
    lock.lock();
    --made_;
    returned_.notify_one();
    throw;
  }
}

void FilePictures::GiveBack(std::unique_ptr<OffscreenView> view) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(view));
  }
  returned_.notify_one();
}

}  // namespace rastelo
