#pragma once
// The "illegal channel" report of the PT3 reader.

#include <cstdint>

namespace rastelo::pt3 {

// "illegal channel" lines for the standard output, written in batches. The
// reports of the line still open are held back until its marker, for the
// case that another decoder covers that line (see DecodeInTwoParts in
// loadpt3.cpp).
class IllegalChannelReport {
 public:
  IllegalChannelReport() = default;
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

  std::uint64_t open_ = 0;
  std::uint64_t confirmed_ = 0;
};

}  // namespace rastelo::pt3
