#pragma once
// The picture of a file as the viewer window first shows it: the file loaded
// by the window's own behaviour (ViewerController, so loader, defaults and
// controls are the window's), drawn by the window's painter into an
// offscreen view and saved as the window's "Save as BMP" saves it, and as
// PNG.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "processing/level.h"
#include "viewer/gl/offscreen.h"

namespace rastelo {

// The files one drawing of a view is saved to; an empty name is not written.
struct ViewPictureNames {
  std::string bmp;  // 32-bit BMP, as "Save as BMP" writes it
  std::string png;  // the same pixels as an RGB PNG
};

// Draws `fileName` at the viewer's defaults into `view` (made current here on
// the calling thread, and released again) and writes the pictures, each of
// which appears only when complete. Throws rastelo::Error with the viewer's
// message when the file cannot be shown ("Cant read file" when its reader
// could not read it), and a file error when a picture cannot be written.
// With `level` steps the heights are levelled as the viewer levels them
// (ViewerController::SetLevelling).
void SaveFilePicture(OffscreenView& view, const std::string& fileName,
                     const ViewPictureNames& pictures, const Levelling& level = {},
                     bool levelCounts = false);

// Pictures of files drawn by several threads at once (rastelo-convert -j):
// each picture takes an idle offscreen view, or makes a new one while there
// are fewer views than the machine has processors, and otherwise waits for
// one, so that a run draws with at most that many views whatever its number
// of jobs.
class FilePictures {
 public:
  // Makes the first view at once, so that a machine that cannot draw or a
  // size the driver refuses is found before any file is converted; throws as
  // OffscreenView does. `maxViews` 0 means one per processor.
  // Every picture is levelled by `level` (SaveFilePicture).
  FilePictures(int width, int height, unsigned maxViews = 0, Levelling level = {},
               bool levelCounts = false);

  // SaveFilePicture on a view of width x height pixels. Thread-safe.
  void Draw(const std::string& fileName, const ViewPictureNames& pictures);

  // How many views were made so far.
  unsigned Views() const;

 private:
  std::unique_ptr<OffscreenView> Take();
  void GiveBack(std::unique_ptr<OffscreenView> view);

  int width_, height_;
  unsigned maxViews_;
  Levelling level_;
  bool levelCounts_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  unsigned made_ = 0;
  std::vector<std::unique_ptr<OffscreenView>> idle_;
};

}  // namespace rastelo
