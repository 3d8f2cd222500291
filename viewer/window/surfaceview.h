#pragma once
// The viewer's view: a widget showing frames that the scene painter draws
// from the viewer's state in an OpenGL context of its own (ViewContext),
// with keys, left-button drags and the wheel going to the viewer's
// controller. Each finished frame is read back and put on the screen as an
// image, which costs a window system far less than composing an OpenGL
// widget into its window.
//
// It keeps the window answering however large the image: a new surface is
// shown at once from a grid quick to build and draw, while a worker thread
// builds the vertex arrays of the finer grids and the view stores them in
// bounded portions between events. While the view moves (keys, controls,
// mouse, a new height, a reset, a resize) each frame is drawn at the level of
// detail the time of the last frame allows; once the view rests, or a new
// surface is ready, the full surface is drawn piece by piece between events
// into a frame of its own and shown when complete.

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "viewer/detailchooser.h"
#include "viewer/gl/sceneframe.h"
#include "viewer/gl/surfacebuffers.h"
#include "viewer/gl/viewcontext.h"
#include "viewer/surfacebuilder.h"
#include "viewer/viewercontroller.h"

namespace rastelo {

class SurfaceView : public QWidget {
  Q_OBJECT
 public:
  // How long the view must rest before a coarse frame is followed by the
  // full surface.
  static constexpr int kRestMilliseconds = 100;
  // What one piece of the full frame may take between two events, and what
  // the first picture of a new surface may take.
  static constexpr double kPieceSeconds = 0.03;
  static constexpr double kFirstPictureSeconds = 0.04;

  SurfaceView(ViewerController& viewer, QWidget* parent);
  ~SurfaceView() override;

  // Paints a frame at once, not at the next turn of the event loop, at the
  // level of detail the last frame's time allows; the full surface follows
  // by itself once the view rests.
  void RedrawNow();

  // Draws a full frame of the current view here and now, waiting for the
  // surface's buffers, for saving it right after: the frame stays bound for
  // reading. The context must be current. Throws a MemoryError when no grid
  // of the surface can be built.
  void PaintFullFrame();

  // Makes the view's context current on this thread (waiting while it is
  // still being made); false when there is none. DoneCurrent undoes it.
  bool MakeCurrent();
  void DoneCurrent();
  // Why the view cannot draw ("" when it can).
  const std::string& ContextError() { return context_.Error(); }

  // The frame on the screen (a null image before the first).
  const QImage& ShownFrame() const { return shown_; }

  // Frees the surface's buffers and stops preparing it (the window closes).
  void ReleaseSurface();

  // Whether the frame on the screen shows the finest grid of the surface,
  // and the points of the grid it shows (0: none).
  bool ShowsFullSurface() const;
  std::int64_t ShownPoints() const;

  // The view's size in device pixels, as the frames have it.
  int PixelWidth() const;
  int PixelHeight() const;

 signals:
  void Painted();  // a frame was shown (the painter may have set titelwarn)

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // Starts on the state's surface when the buffers hold another one: the
  // first picture's grid at once, the others on the builder. True then.
  bool PrepareSurface();
  // The finest grid of the surface that can be had (-1: none).
  std::int32_t FullLevel() const;
  // Draws and shows a whole frame of `level` at once, timing it.
  void DrawMovingFrame();
  // After a frame drawn while the view moves: the full surface follows at
  // once for a new surface, after a rest otherwise.
  void FollowWithFullSurface(bool newSurface);
  // One turn of work between events: store a chunk or draw a piece.
  void Work();
  void ScheduleWork();
  void StoreChunk();
  void EndBuilder();
  // Whether the full frame can go on now (or must wait for chunks).
  bool PieceReady() const;
  void ContinueFullFrame();
  // Puts the frame drawn last on the screen.
  void Show(std::int32_t level, TitleFit title);
  // Draws the first frame of a view that shows none (just shown, resized).
  void DrawFirstFrame();
  void ReleaseGl();

  ViewerController& viewer_;
  ViewContext context_;  // before everything that lives in it
  SurfaceBuffers surface_;
  std::unique_ptr<SurfaceBuilder> builder_;
  SceneFrame frame_;
  DetailChooser chooser_;
  QTimer rest_, work_;
  QImage shown_;                  // the frame on the screen
  std::int32_t shownLevel_ = -1;  // its level
  bool shownValid_ = false;       // it is a frame of the view as it now is
  bool inPaint_ = false;          // in a paint event, which shows what is drawn
  bool showing_ = false;          // Show is putting a frame on the screen
  bool preparing_ = false;        // a new surface waits for the next turn
  bool fullWanted_ = false;       // the full surface is to be drawn
  std::int32_t fullLevel_ = -1;   // the level of the full frame being drawn
  std::int64_t fullSpan_ = -1;    // its next span; -1: not begun
  bool storeNext_ = true;         // turns alternate between storing and drawing
  QPoint dragFrom_;
};

}  // namespace rastelo
