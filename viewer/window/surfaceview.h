#pragma once
// The viewer's OpenGL view: a 2.1 compatibility context (double-buffered
// RGBA, 24 colour bits, 16-bit depth) so that display lists and immediate
// mode work, painted by the scene painter from the viewer's state. Keys,
// left-button drags and the wheel go to the viewer's controller.

#include <QOpenGLWidget>
#include <QPoint>
#include <QSurfaceFormat>
#include <QTimer>
#include <functional>

#include "viewer/gl/painter.h"
#include "viewer/viewercontroller.h"

namespace rastelo {

class SurfaceView : public QOpenGLWidget {
  Q_OBJECT
 public:
  // The context the viewer draws in: OpenGL 2.1 compatibility (display
  // lists, immediate mode), double-buffered RGBA of 24 bits, 16-bit depth.
  static QSurfaceFormat ViewFormat();

  SurfaceView(ViewerController& viewer, QWidget* parent);

  // Paints a frame at once, not at the next turn of the event loop. While the
  // user keeps changing the view, a large image is drawn coarse; the full
  // surface follows once the input rests.
  void RedrawNow();

  // Draws a full frame of the current view into the framebuffer, for saving
  // it right after. The context must be current.
  void PaintFullFrame();

  // The view's size in device pixels, as the GL viewport has it.
  int PixelWidth() const;
  int PixelHeight() const;

 signals:
  void Painted();  // a frame was drawn (the painter may have set titelwarn)

 protected:
  void paintGL() override;
  void resizeGL(int width, int height) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void Paint(SurfaceDetail detail);

  ViewerController& viewer_;
  bool frameDrawn_ = false;  // RedrawNow drew the frame the toolkit is about to show
  QTimer fullDetail_;
  QPoint dragFrom_;
};

}  // namespace rastelo
