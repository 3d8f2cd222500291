#pragma once
// The picture of a file as the viewer window first shows it: the file loaded
// by the window's own behaviour (ViewerController, so loader, defaults and
// controls are the window's), drawn by the window's painter into an
// offscreen view and saved as the window's "Save as BMP" saves it, and as
// PNG.

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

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

// Pictures of files drawn by several threads at once (rastelo-convert -j).
// The driver draws in one context at a time (offscreen.h), so one view
// serves every thread, on a drawing thread of its own: a picture hands it
// only the drawing and the reading of its pixels, while reading its file and
// compressing and writing its pictures run on the caller's thread, in
// parallel with the others. One context compiles the painter's drawing
// states once, and the view stays current on that one thread while pictures
// wait (released when none does), instead of moving to another thread, and
// another processor's caches, with each picture.
class FilePictures {
 public:
  // Makes the view at once, so that a machine that cannot draw or a size
  // the driver refuses is found before any file is converted; throws as
  // OffscreenView does. Every picture is levelled by `level`
  // (SaveFilePicture).
  FilePictures(int width, int height, Levelling level = {}, bool levelCounts = false);
  ~FilePictures();  // after every Draw has returned
  FilePictures(const FilePictures&) = delete;
  FilePictures& operator=(const FilePictures&) = delete;

  // As SaveFilePicture, with a view of width x height pixels. Thread-safe.
  void Draw(const std::string& fileName, const ViewPictureNames& pictures);

 private:
  struct Job;
  void DrawJobs(int width, int height);  // the drawing thread

  Levelling level_;
  bool levelCounts_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a job came or was done, the view made, or stop
  std::deque<Job*> jobs_;
  bool started_ = false, stopping_ = false;
  std::exception_ptr startError_;
  std::thread drawer_;
};

}  // namespace rastelo
