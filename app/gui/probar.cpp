/*
 * Shows the progress of a load in a small frameless window. ShowProgress sets the range and starts
 * a clock; with a delay above zero the window appears from SetPosition once that has passed, so a
 * short load shows nothing. Hooks wraps these methods in callbacks that hold this window's address
 * and must not outlive it.
 */
#include "app/gui/probar.h"

#include <QApplication>
#include <QProgressBar>
#include <QVBoxLayout>
#include <limits>

#include "qtglue/text.h"
#include "qtglue/windows.h"

namespace rastelo {

namespace {
constexpr int kWidth = 578;
constexpr int kHeight = 19;
constexpr std::uint32_t kLargestBarValue = std::numeric_limits<int>::max();
}  // namespace

void ProcessPendingEvents() {
  QApplication::processEvents();
}

Tprobar::Tprobar(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      bar_(new QProgressBar(this)) {
  setObjectName("probar");
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(kWidth, kHeight);
  setCursor(Qt::ForbiddenCursor);
  bar_->setObjectName("bar");
  bar_->setTextVisible(true);
  bar_->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar_);
  Redraw();
}

void Tprobar::ShowProgress(std::string_view caption, std::uint32_t maximum) {
  setWindowTitle(DisplayText(caption));
  // The bar takes int values, so large maximums are scaled down: 4294967295 / 2147483647 + 1 gives
  // 3 and a range up to 1431655765, while 1000 keeps a divisor of 1.
  divisor_ = maximum / kLargestBarValue + 1;
  maximum_ = maximum;
  position_ = 0;
  bar_->setRange(0, static_cast<int>(maximum / divisor_));
  Redraw();
  waitingToAppear_ = true;
  sinceShowRequest_.start();
  if (showDelayMs_ <= 0) Appear();
}

void Tprobar::SetPosition(std::uint32_t position) {
  position_ = position;
  if (waitingToAppear_ && sinceShowRequest_.hasExpired(showDelayMs_)) {
    Appear();
    return;
  }
  // Redraws are spaced out in time, but reaching the maximum is drawn at once.
  if (sinceRedraw_.hasExpired(kRedrawIntervalMs) || position >= maximum_) Redraw();
}

void Tprobar::HideProgress() {
  // Without this, a later SetPosition could still bring up the window.
  waitingToAppear_ = false;
  hide();
}

void Tprobar::Appear() {
  waitingToAppear_ = false;
  Redraw();
  CentreOnScreen(*this);
  show();
  raise();
}

void Tprobar::Redraw() {
  sinceRedraw_.start();
  bar_->setFormat(QString::number(position_));
  bar_->setValue(static_cast<int>(position_ / divisor_));
}

LoadHooks Tprobar::Hooks() {
  LoadHooks hooks;
  hooks.yield = ProcessPendingEvents;
  hooks.showProgress = [this](std::string_view caption, std::uint32_t maximum) {
    ShowProgress(caption, maximum);
  };
  hooks.progress = [this](std::uint32_t position) { SetPosition(position); };
  hooks.hideProgress = [this] { HideProgress(); };
  return hooks;
}

}  // namespace rastelo
