#include "viewer/window/surfaceview.h"

#include <GL/gl.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include "qtglue/text.h"
#include "viewer/gl/painter.h"

namespace rastelo {

SurfaceView::SurfaceView(ViewerController& viewer, QWidget* parent)
    : QWidget(parent), viewer_(viewer) {
  // Every pixel is painted from the frame, none from the background.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  rest_.setSingleShot(true);
  rest_.setInterval(kRestMilliseconds);
  connect(&rest_, &QTimer::timeout, this, [this] {
    fullWanted_ = true;
    ScheduleWork();
  });
  work_.setSingleShot(true);
  work_.setInterval(0);
  connect(&work_, &QTimer::timeout, this, [this] { Work(); });
}

SurfaceView::~SurfaceView() {
  ReleaseSurface();
}

int SurfaceView::PixelWidth() const {
  return static_cast<int>(std::lround(width() * devicePixelRatioF()));
}
int SurfaceView::PixelHeight() const {
  return static_cast<int>(std::lround(height() * devicePixelRatioF()));
}

bool SurfaceView::MakeCurrent() {
  return context_.MakeCurrent();
}

void SurfaceView::DoneCurrent() {
  context_.Release();
}

void SurfaceView::ReleaseGl() {
  builder_.reset();
  surface_.Release();
  frame_.Release();
  shownValid_ = false;
  shownLevel_ = -1;
  fullWanted_ = false;
  fullSpan_ = -1;
}

void SurfaceView::ReleaseSurface() {
  rest_.stop();
  work_.stop();
  builder_.reset();
  if (MakeCurrent()) {
    ReleaseGl();
    DoneCurrent();
  }
}

bool SurfaceView::ShowsFullSurface() const {
  return shownValid_ && shownLevel_ >= 0 && shownLevel_ == FullLevel();
}

std::int64_t SurfaceView::ShownPoints() const {
  return shownValid_ && shownLevel_ >= 0 && shownLevel_ < surface_.Levels()
             ? surface_.Plan().levels[static_cast<std::size_t>(shownLevel_)].Points()
             : 0;
}

std::int32_t SurfaceView::FullLevel() const {
  for (std::int32_t level = 0; level < surface_.Levels(); ++level)
    if (!surface_.Dropped(level)) return level;
  return -1;
}

bool SurfaceView::PrepareSurface() {
  const ViewerState& state = viewer_.State();
  if (surface_.Holds(state.SurfaceVersion)) return false;
  builder_.reset();
  surface_.Start(state);
  fullSpan_ = -1;
  if (!HasScene(state)) return true;
  // The first picture comes from a grid quick to build and draw here (as
  // the last frame's time tells); the finer grids, then the coarser ones,
  // are built on the worker.
  const std::int32_t first = surface_.Plan().FinestLevelWithin(
      std::min(kFirstPicturePoints, chooser_.PointsWithin(kFirstPictureSeconds, true)));
  std::int32_t built = first;
  while (built < surface_.Levels() && !surface_.Fill(state, built)) ++built;
  std::vector<std::int32_t> rest;
  for (std::int32_t level = 0; level < surface_.Levels(); ++level)
    if (level != built && !surface_.Dropped(level)) rest.push_back(level);
  if (!rest.empty())
    builder_ = std::make_unique<SurfaceBuilder>(
        state.Matrix, state.ColorTable, surface_.Plan(), std::move(rest), [this] {
          QMetaObject::invokeMethod(
              this, [this] { ScheduleWork(); }, Qt::QueuedConnection);
        });
  return true;
}

// The frame is drawn and put on the screen here and now.
void SurfaceView::RedrawNow() {
  if (!isVisible()) return;  // drawn when it is first shown
  // A new surface is prepared at the next turn of the event loop, so that
  // reading the file and preparing its first picture never stall the window
  // together; that turn draws whatever the view then is.
  if (preparing_ || !surface_.Holds(viewer_.State().SurfaceVersion)) {
    preparing_ = true;
    ScheduleWork();
    return;
  }
  if (!MakeCurrent()) return;
  DrawMovingFrame();
  FollowWithFullSurface(false);
  DoneCurrent();
}

void SurfaceView::DrawMovingFrame() {
  const ViewerState& state = viewer_.State();
  const int width = PixelWidth(), height = PixelHeight();
  // A moving frame takes the frame that a full one may have been drawn into.
  fullSpan_ = -1;
  const std::int32_t level = chooser_.Choose(
      surface_.LevelPoints(), [this](std::int32_t level) { return surface_.Complete(level); });
  if (!frame_.Bind(width, height)) return;
  glViewport(0, 0, width, height);
  // The surface and the rest are timed apart: the next frame's level of
  // detail depends on what a grid point costs.
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
  };
  const Clock::time_point start = Clock::now();
  ClearScene();
  if (level >= 0)
    PaintSurfaceSpans(state, width, height, surface_, level, 0,
                      surface_.Plan().levels[static_cast<std::size_t>(level)].Spans());
  glFinish();
  const Clock::time_point surfaceDrawn = Clock::now();
  const TitleFit title =
      PaintRimAndOverlay(state, viewer_.Controls().Overlay(), width, height, surface_, level);
  glFinish();
  if (level >= 0)
    chooser_.Measured(surface_.Plan().levels[static_cast<std::size_t>(level)].Points(),
                      seconds(start, surfaceDrawn), seconds(surfaceDrawn, Clock::now()));
  Show(level, title);
}

void SurfaceView::FollowWithFullSurface(bool newSurface) {
  if (ShowsFullSurface() || FullLevel() < 0 || !HasScene(viewer_.State())) {
    fullWanted_ = false;
    rest_.stop();
  } else if (newSurface) {
    fullWanted_ = true;
    ScheduleWork();
  } else {
    fullWanted_ = false;
    rest_.start();
  }
}

void SurfaceView::Show(std::int32_t level, TitleFit title) {
  // The frame is bound; its rows come bottom first.
  const int width = frame_.Width(), height = frame_.Height();
  if (shown_.width() != width || shown_.height() != height)
    shown_ = QImage(width, height, QImage::Format_RGB32);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(shown_.bytesPerLine() / 4));
  glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, shown_.bits());
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  shown_.mirror();
  shown_.setDevicePixelRatio(devicePixelRatioF());
  shownLevel_ = level;
  shownValid_ = true;
  viewer_.TitleDrawn(title);
  if (!inPaint_) {
    showing_ = true;
    repaint();
    showing_ = false;
  }
  emit Painted();
}

void SurfaceView::ScheduleWork() {
  if (!work_.isActive()) work_.start();
}

void SurfaceView::StoreChunk() {
  for (const SurfaceChunk& chunk : builder_->Take(SurfaceBuilder::kChunkBytes))
    surface_.Store(chunk);
}

void SurfaceView::EndBuilder() {
  // Grids the builder had no memory for are left out.
  if (builder_->OutOfMemory())
    for (std::int32_t level = 0; level < surface_.Levels(); ++level)
      if (!surface_.Complete(level)) surface_.Drop(level);
  builder_.reset();
}

void SurfaceView::Work() {
  if (!MakeCurrent()) return;
  if (std::exchange(preparing_, false)) {
    const bool newSurface = PrepareSurface();
    DrawMovingFrame();
    FollowWithFullSurface(newSurface);
    DoneCurrent();
    if ((builder_ && builder_->Waiting()) || PieceReady()) ScheduleWork();
    return;
  }
  // A chunk and a piece of the full frame in turn, so that drawing keeps
  // pace with building; either alone when the other has nothing to do.
  const bool piece = PieceReady();
  if (builder_ && builder_->Waiting() && (storeNext_ || !piece))
    StoreChunk();
  else if (piece)
    ContinueFullFrame();
  storeNext_ = !storeNext_;
  if (builder_ && builder_->Finished()) EndBuilder();
  DoneCurrent();
  if ((builder_ && builder_->Waiting()) || PieceReady()) ScheduleWork();
}

bool SurfaceView::PieceReady() const {
  // A full frame not begun, begun on a level left out since, or with spans
  // stored that it has not drawn yet.
  return fullWanted_ && (fullSpan_ < 0 || fullLevel_ != FullLevel() ||
                         fullSpan_ < surface_.SpansStored(fullLevel_));
}

void SurfaceView::ContinueFullFrame() {
  const std::int32_t level = FullLevel();
  if (level < 0 || ShowsFullSurface() || !isVisible()) {
    fullWanted_ = false;
    return;
  }
  const ViewerState& state = viewer_.State();
  const int width = PixelWidth(), height = PixelHeight();
  if (!frame_.Bind(width, height)) return;
  glViewport(0, 0, width, height);
  if (fullSpan_ < 0 || fullLevel_ != level) {
    ClearScene();
    fullLevel_ = level;
    fullSpan_ = 0;
  }
  // As many stored spans as the time of the last frame says fit a piece;
  // a span has about kBandColumns points.
  const SurfaceGrid& grid = surface_.Plan().levels[static_cast<std::size_t>(level)];
  const std::int64_t spans =
      std::max<std::int64_t>(1, chooser_.PointsWithin(kPieceSeconds) / kBandColumns);
  const std::int64_t end = std::min(fullSpan_ + spans, surface_.SpansStored(level));
  if (end > fullSpan_) {
    PaintSurfaceSpans(state, width, height, surface_, level, fullSpan_, end);
    glFlush();
    fullSpan_ = end;
  }
  if (fullSpan_ < grid.Spans()) return;
  const TitleFit title =
      PaintRimAndOverlay(state, viewer_.Controls().Overlay(), width, height, surface_, level);
  glFinish();
  Show(level, title);
  fullWanted_ = false;
  fullSpan_ = -1;
}

void SurfaceView::PaintFullFrame() {
  const ViewerState& state = viewer_.State();
  PrepareSurface();
  rest_.stop();
  fullWanted_ = false;
  fullSpan_ = -1;
  if (builder_) {
    builder_->Drain([this](SurfaceChunk&& chunk) { surface_.Store(chunk); });
    EndBuilder();
  }
  const int width = PixelWidth(), height = PixelHeight();
  if (!frame_.Bind(width, height)) return;
  glViewport(0, 0, width, height);
  const TitleFit title =
      PaintScene(state, viewer_.Controls().Overlay(), width, height, surface_, FullLevel());
  glFinish();
  Show(FullLevel(), title);  // leaves the frame bound
}

void SurfaceView::DrawFirstFrame() {
  if (!MakeCurrent()) return;
  preparing_ = false;
  inPaint_ = true;
  const bool newSurface = PrepareSurface();
  DrawMovingFrame();
  FollowWithFullSurface(newSurface);
  inPaint_ = false;
  DoneCurrent();
}

void SurfaceView::paintEvent(QPaintEvent*) {
  // The frame shown last stays; a view that has none of its present size
  // (just shown or resized) draws one at once.
  const bool drawn = !shownValid_;
  if (drawn) DrawFirstFrame();
  QPainter painter(this);
  if (shownValid_) {
    painter.drawImage(0, 0, shown_);
    // Shown again (uncovered, say): as a frame for whoever follows them.
    if (!drawn && !showing_) emit Painted();
    return;
  }
  painter.fillRect(rect(), Qt::white);
  if (const std::string& why = ContextError(); !why.empty())
    painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                     DisplayText("The viewer " + why));
}

void SurfaceView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Shown again after its surface was freed (the window was closed): a frame
  // of the current file is drawn, not the one kept.
  if (!shownValid_) update();
}

void SurfaceView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  shownValid_ = false;  // no frame of the new size yet
  fullSpan_ = -1;
  if (MakeCurrent()) {
    ResizeView(PixelWidth(), PixelHeight());
    DoneCurrent();
  }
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
  QWidget::keyPressEvent(event);  // the character goes on as usual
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
