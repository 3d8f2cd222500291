#pragma once
// What a long-running reader may tell the program while it works: the GUI
// connects these to its event loop and progress window, the command line to
// nothing or a terminal bar. Every hook may be left empty.
//
// A hook may throw to stop the read (the viewer's yield does when its window
// closes during a read): a reader lets the exception pass, as it does its
// own errors, leaving the caller's record as it was and its progress window
// hidden.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "heightmap/headervalues.h"

namespace rastelo {

struct LoadHooks {
  // Let the GUI process pending events.
  std::function<void()> yield;
  // Show the progress window with this caption and a bar running to `maximum`.
  std::function<void(std::string_view caption, std::uint32_t maximum)> showProgress;
  std::function<void(std::uint32_t position)> progress;
  std::function<void()> hideProgress;
  // Why a reader could not read the file at all (it then returns false):
  // the missing companion file by name, the header field out of range and
  // its value. The window shows only "Cant read file"; the command line says
  // why.
  std::function<void(std::string_view reason)> unreadable;
  // Photon records on an illegal channel. When set, the PT3 reader calls it
  // once per file with their count (if any) instead of writing one "illegal
  // channel" line per record to the standard output.
  std::function<void(std::uint64_t count)> illegalChannels;
  // The header values the reader used, once the image has been read (the
  // Python module hands them on as an image's metadata). Readers collect
  // them only when this is set.
  std::function<void(std::span<const HeaderValue> fields)> headerValues;

  void Yield() const {
    if (yield) yield();
  }
  void Unreadable(std::string_view reason) const {
    if (unreadable) unreadable(reason);
  }
};

}  // namespace rastelo
