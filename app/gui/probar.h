#pragma once
// The progress window probar: a small borderless bar that stays above the
// other windows, centred on the desktop, without a taskbar button, shown by
// a reader that decodes a long file (the PT3 reader) while it works.
//
// A file read within the show delay never makes the window appear: in a
// batch of small files it would only flicker, and mapping and painting it
// costs more than decoding such a file. The bar is redrawn at most every
// kRedrawIntervalMs and always at its maximum, as a reader reports a
// hundred steps per file.

#include <QElapsedTimer>
#include <QWidget>
#include <cstdint>
#include <string_view>

#include "readers/loadhooks.h"

class QProgressBar;

namespace rastelo {

class Tprobar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kShowDelayMs = 250;
  static constexpr int kRedrawIntervalMs = 40;

  explicit Tprobar(QWidget* parent = nullptr);

  // Sets the caption and a bar that runs from 0 to `maximum`; the window
  // appears centred once the show delay has passed.
  void ShowProgress(std::string_view caption, std::uint32_t maximum);
  void SetPosition(std::uint32_t position);
  void HideProgress();

  void SetShowDelay(int milliseconds) { showDelayMs_ = milliseconds; }

  // The hooks a reader drives this window through; they also let the GUI
  // process pending events.
  LoadHooks Hooks();

  QProgressBar* bar() const { return bar_; }

 private:
  void Appear();
  void Redraw();

  QProgressBar* bar_;
  int showDelayMs_ = kShowDelayMs;
  bool waitingToAppear_ = false;
  QElapsedTimer sinceShowRequest_;
  QElapsedTimer sinceRedraw_;
  std::uint32_t position_ = 0;
  std::uint32_t maximum_ = 0;
  // A toolkit bar counts in int; a file may announce up to 2^32 - 1 records,
  // so positions are divided by this before they reach the bar.
  std::uint32_t divisor_ = 1;
};

// Lets the GUI process pending events: repaint, input, timers.
void ProcessPendingEvents();

}  // namespace rastelo
