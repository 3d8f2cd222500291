#include "viewer/gl/filepicture.h"

#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "drawing/bmp.h"
#include "drawing/png.h"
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
  // its size, drawn into `view`, which is current on the calling thread.
  ViewPixels Paint(const OffscreenView& view) const {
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
  ViewPixels pixels;
  {
    Current current(view);
    pixels = file.Paint(view);
  }
  Write(pictures, pixels);
}

// A picture to draw, handed from its caller to the drawing thread and back.
struct FilePictures::Job {
  const LoadedFile* file;
  ViewPixels pixels;
  std::exception_ptr error;
  bool done = false;
};

FilePictures::FilePictures(int width, int height, Levelling level, bool levelCounts)
    : level_(std::move(level)), levelCounts_(levelCounts) {
  drawer_ = std::thread([this, width, height] { DrawJobs(width, height); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return started_; });
  if (startError_) {
    lock.unlock();
    drawer_.join();
    std::rethrow_exception(startError_);
  }
}

FilePictures::~FilePictures() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (drawer_.joinable()) drawer_.join();
}

void FilePictures::DrawJobs(int width, int height) {
  std::unique_ptr<OffscreenView> view;
  try {
    view = std::make_unique<OffscreenView>(width, height);
  } catch (...) {
    std::lock_guard lock(mutex_);
    startError_ = std::current_exception();
    started_ = true;
    changed_.notify_all();
    return;
  }
  std::unique_lock lock(mutex_);
  started_ = true;
  changed_.notify_all();
  // The view stays current while there are pictures to draw, and is
  // released when there are none, so that other views may draw meanwhile.
  bool current = false;
  for (;;) {
    if (jobs_.empty() && current) {
      view->Release();
      current = false;
    }
    changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) break;
    Job& job = *jobs_.front();
    jobs_.pop_front();
    lock.unlock();
    try {
      if (!current) view->MakeCurrent();
      current = true;
      job.pixels = job.file->Paint(*view);
    } catch (...) {
      job.error = std::current_exception();
    }
    lock.lock();
    job.done = true;
    changed_.notify_all();
  }
}

void FilePictures::Draw(const std::string& fileName, const ViewPictureNames& pictures) {
  const LoadedFile file(fileName, level_, levelCounts_);
  Job job{&file, {}, {}};
  {
    std::unique_lock lock(mutex_);
    jobs_.push_back(&job);
    changed_.notify_all();
    changed_.wait(lock, [&] { return job.done; });
  }
  if (job.error) std::rethrow_exception(job.error);
  Write(pictures, job.pixels);
}

}  // namespace rastelo
