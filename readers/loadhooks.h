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

class PhotonSums;  // processing/photonsums.h

struct LoadHooks {
  // Let the GUI process pending events.
  std::function<void()> yield;
  // Show the progress window with this caption and a bar running to `maximum`.
  std::function<void(std::string_view caption, std::uint32_t maximum)> showProgress;
  std::function<void(std::uint32_t position)> progress;
  std::function<void()> hideProgress;
  // Why LoadPT3 could not read the file at all (it then returns false): the
  // header field out of range and its value. Callers of the reader contract
  // (readers/reader.h) get the reason with CannotRead instead.
  std::function<void(std::string_view reason)> unreadable;
  // Photon records on an illegal channel. When set, the PT3 reader calls it
  // once per file with their count (if any) instead of writing one "illegal
  // channel" line per record to the standard output.
  std::function<void(std::uint64_t count)> illegalChannels;
  // The header values LoadPT3 used, once the image has been read; callers of
  // the reader contract ask for them with ReadRequest::wantFields.
  std::function<void(std::span<const HeaderValue> fields)> headerValues;
  // Where the arrival times of the photons go: a reader of time-tagged
  // photons feeds every photon of its count image to these sums, by the
  // contract of processing/photonsums.h; other readers ignore them.
  PhotonSums* photons = nullptr;

  void Yield() const {
    if (yield) yield();
  }
  void Unreadable(std::string_view reason) const {
    if (unreadable) unreadable(reason);
  }
};

}  // namespace rastelo
