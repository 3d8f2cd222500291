#pragma once
// The "illegal channel" report of the PT3 reader.

#include <atomic>
#include <cstdint>

namespace rastelo::pt3 {

// Where the reports of one file go: "illegal channel" lines on the standard
// output (as the window's program prints them), or only the count (as the
// command line reports it, one line per file). Shared by the decoders of a
// file.
struct IllegalChannels {
  bool printLines = true;
  std::atomic<std::uint64_t> count{0};
};

// "illegal channel" reports of one decoder, passed on in batches. The
// reports of the line still open are held back until its marker, for the
// case that another decoder covers that line (see DecodeInTwoParts in
// loadpt3.cpp).
class IllegalChannelReport {
 public:
  explicit IllegalChannelReport(IllegalChannels& sink) : sink_(sink) {}
  IllegalChannelReport(const IllegalChannelReport&) = delete;
  IllegalChannelReport& operator=(const IllegalChannelReport&) = delete;
  ~IllegalChannelReport() { Write(); }

  void Add() { ++open_; }

  // A marker: the reports of the line it ends are final.
  void Confirm();

  // The end of the records: the reports of the open line are written too,
  // unless another decoder covers that line (reportOpenLine false).
  void Finish(bool reportOpenLine);

 private:
  void Write();

  IllegalChannels& sink_;
  std::uint64_t open_ = 0;
  std::uint64_t confirmed_ = 0;
};

}  // namespace rastelo::pt3
