#pragma once
// What a long-running reader may tell the program while it works: the GUI
// connects these to its event loop and progress window, the command line to
// nothing or a terminal bar. Every hook may be left empty.

#include <cstdint>
#include <functional>
#include <string_view>

namespace rastelo {

struct LoadHooks {
  // Let the GUI process pending events.
  std::function<void()> yield;
  // Show the progress window with this caption and a bar running to `maximum`.
  std::function<void(std::string_view caption, std::uint32_t maximum)> showProgress;
  std::function<void(std::uint32_t position)> progress;
  std::function<void()> hideProgress;

  void Yield() const {
    if (yield) yield();
  }
};

}  // namespace rastelo
