#pragma once
// The picture of a file as the viewer window first shows it: the file loaded
// by the window's own behaviour (ViewerController, so loader, defaults and
// controls are the window's), drawn by the window's painter into an
// offscreen view and saved as the window's "Save as BMP" saves it.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "viewer/gl/offscreen.h"

namespace rastelo {

// Draws `fileName` at the viewer's defaults into `view` (made current here on
// the calling thread, and released again) and writes the picture to
// `pictureName`, which appears only when complete. Throws rastelo::Error with
// the viewer's message when the file cannot be shown ("Cant read file" when
// its reader could not read it), and a file error when the picture cannot be
// written.
void SaveFilePicture(OffscreenView& view, const std::string& fileName,
                     const std::string& pictureName);

// Pictures of files drawn by several threads at once (rastelo-convert -j):
// each picture takes an idle offscreen view, or makes a new one when all are
// drawing, so there are never more views (and display connections) than
// pictures drawn at the same time.
class FilePictures {
 public:
  // Makes the first view at once, so that a missing display or a size the
  // driver refuses is found before any file is converted; throws as
  // OffscreenView does.
  FilePictures(int width, int height);

  // SaveFilePicture on a view of width x height pixels. Thread-safe.
  void Draw(const std::string& fileName, const std::string& pictureName);

 private:
  std::unique_ptr<OffscreenView> Take();
  void GiveBack(std::unique_ptr<OffscreenView> view);

  int width_, height_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<OffscreenView>> idle_;
};

}  // namespace rastelo
