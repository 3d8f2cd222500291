#include "app/gui/probar.h"

#include <QApplication>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <limits>

namespace rastelo {

namespace {
constexpr int kWidth = 578;
constexpr int kHeight = 19;
constexpr std::uint32_t kLargestBarValue = std::numeric_limits<int>::max();
}  // namespace

void ProcessPendingEvents() {
  QApplication::processEvents();
}

void CentreOnScreen(QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = window.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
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
  SetPosition(0);
}

void Tprobar::ShowProgress(std::string_view caption, std::uint32_t maximum) {
  setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
  divisor_ = maximum / kLargestBarValue + 1;
  bar_->setRange(0, static_cast<int>(maximum / divisor_));
  SetPosition(0);
  CentreOnScreen(*this);
  show();
  raise();
}

void Tprobar::SetPosition(std::uint32_t position) {
  bar_->setValue(static_cast<int>(position / divisor_));
  bar_->setFormat(QString::number(position));
}

void Tprobar::HideProgress() {
  hide();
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
