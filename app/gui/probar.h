#pragma once
// The progress window probar: a small borderless bar that stays above the
// other windows, centred on the desktop, without a taskbar button, shown by
// a reader that decodes a long file (the PT3 reader) while it works.

#include <QWidget>
#include <cstdint>
#include <string_view>

#include "readers/loadhooks.h"

class QProgressBar;

namespace rastelo {

class Tprobar : public QWidget {
  Q_OBJECT
 public:
  explicit Tprobar(QWidget* parent = nullptr);

  // Sets the caption and a bar that runs from 0 to `maximum`, centres the
  // window and shows it.
  void ShowProgress(std::string_view caption, std::uint32_t maximum);
  void SetPosition(std::uint32_t position);
  void HideProgress();

  // The hooks a reader drives this window through; they also let the GUI
  // process pending events.
  LoadHooks Hooks();

  QProgressBar* bar() const { return bar_; }

 private:
  QProgressBar* bar_;
  // A toolkit bar counts in int; a file may announce up to 2^32 - 1 records,
  // so positions are divided by this before they reach the bar.
  std::uint32_t divisor_ = 1;
};

// Lets the GUI process pending events: repaint, input, timers.
void ProcessPendingEvents();

// Moves a top-level window to the centre of the screen it is on.
void CentreOnScreen(QWidget& window);

}  // namespace rastelo
