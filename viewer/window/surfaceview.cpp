#include "viewer/window/surfaceview.h"

#include <GL/gl.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSurfaceFormat>
#include <QWheelEvent>
#include <cmath>
#include <utility>

#include "viewer/gl/surfacelist.h"

namespace rastelo {

namespace {

// How long the input must rest before a coarse frame is drawn in full.
constexpr int kRestMilliseconds = 250;

}  // namespace

QSurfaceFormat SurfaceView::ViewFormat() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(2, 1);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  format.setRedBufferSize(8);
  format.setGreenBufferSize(8);
  format.setBlueBufferSize(8);
  format.setDepthBufferSize(16);
  return format;
}

SurfaceView::SurfaceView(ViewerController& viewer, QWidget* parent)
    : QOpenGLWidget(parent), viewer_(viewer) {
  setFormat(ViewFormat());
  // The framebuffer keeps its frame after it was put on the screen, so that
  // a frame drawn at once by RedrawNow is shown without drawing it twice.
  setUpdateBehavior(QOpenGLWidget::PartialUpdate);
  setFocusPolicy(Qt::StrongFocus);
  fullDetail_.setSingleShot(true);
  fullDetail_.setInterval(kRestMilliseconds);
  connect(&fullDetail_, &QTimer::timeout, this, [this] { update(); });
}

int SurfaceView::PixelWidth() const {
  return static_cast<int>(std::lround(width() * devicePixelRatioF()));
}
int SurfaceView::PixelHeight() const {
  return static_cast<int>(std::lround(height() * devicePixelRatioF()));
}

// The frame is drawn here and now into the view's framebuffer; the toolkit
// only puts it on the screen at its next turn, without drawing it again.
// (A widget repaint is not reliably synchronous for an OpenGL view.)
void SurfaceView::RedrawNow() {
  if (!isValid() || !isVisible()) return;  // drawn when it is first shown
  // A new surface (a file, a new height factor) is built and drawn in full
  // at once; a change of view on a large image is drawn coarse until the
  // input rests.
  const ViewerState& state = viewer_.State();
  const bool coarse = !state.First && HasCoarseSurface(state.MXSize, state.MYSize);
  makeCurrent();
  glViewport(0, 0, PixelWidth(), PixelHeight());
  Paint(coarse ? SurfaceDetail::Coarse : SurfaceDetail::Full);
  doneCurrent();
  frameDrawn_ = true;
  update();
  if (coarse)
    fullDetail_.start();
  else
    fullDetail_.stop();
}

void SurfaceView::PaintFullFrame() {
  glViewport(0, 0, PixelWidth(), PixelHeight());
  Paint(SurfaceDetail::Full);
  frameDrawn_ = true;
  update();
  fullDetail_.stop();
}

void SurfaceView::Paint(SurfaceDetail detail) {
  PaintScene(viewer_.StateForPainting(), viewer_.Controls().Overlay(), PixelWidth(), PixelHeight(),
             viewer_.TitelwarnForPainting(), detail);
  emit Painted();
}

void SurfaceView::paintGL() {
  if (std::exchange(frameDrawn_, false)) return;
  Paint(SurfaceDetail::Full);
}

void SurfaceView::resizeGL(int, int) {
  frameDrawn_ = false;  // a new framebuffer holds no frame yet
  ResizeView(PixelWidth(), PixelHeight());
}

void SurfaceView::keyPressEvent(QKeyEvent* event) {
  char character = 0;
  if (event->key() == Qt::Key_Escape) {
    character = 27;
  } else {
    const QString text = event->text();
    if (text.size() == 1 && text[0].unicode() < 256)
      character = static_cast<char>(text[0].unicode());
  }
  if (character != 0) viewer_.KeyPress(character);
  QOpenGLWidget::keyPressEvent(event);  // the character goes on as usual
}

void SurfaceView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragFrom_ = event->position().toPoint();
  setFocus(Qt::MouseFocusReason);
}

void SurfaceView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QPoint at = event->position().toPoint();
  const QPoint by = at - dragFrom_;
  dragFrom_ = at;
  if (!by.isNull()) viewer_.Drag(by.x(), by.y());
}

void SurfaceView::wheelEvent(QWheelEvent* event) {
  // One notch of a usual wheel is 120; touchpads send smaller steps.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) viewer_.Wheel(steps);
  event->accept();
}

}  // namespace rastelo
