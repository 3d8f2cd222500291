/*
 * Gathers one decoder's reports in two counters, so that the shared count and the output are
 * touched once per batch. Confirm moves open_ into confirmed_, and Write empties confirmed_ into
 * the sink.
 */
#include "readers/pt3illegal.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace rastelo::pt3 {

namespace {

constexpr std::string_view kLine = "illegal channel\n";
constexpr std::size_t kBatch = 4096;

}  // namespace

void IllegalChannelReport::Confirm() {
  confirmed_ += open_;
  open_ = 0;
  if (confirmed_ >= kBatch) Write();
}

void IllegalChannelReport::Finish(bool reportOpenLine) {
  if (reportOpenLine) Confirm();
  open_ = 0;
  Write();
}

void IllegalChannelReport::Write() {
  static const std::string kLines = [] {
    std::string lines;
    for (std::size_t i = 0; i < kBatch; ++i) lines += kLine;
    return lines;
  }();
  sink_.count += confirmed_;
  if (!sink_.printLines) confirmed_ = 0;
  while (confirmed_ > 0) {
    // One Confirm can add more than a batch: 10000 confirmed lines go out as 4096, 4096 and 1808.
    const std::uint64_t now = std::min<std::uint64_t>(confirmed_, kBatch);
    std::fwrite(kLines.data(), kLine.size(), now, stdout);
    confirmed_ -= now;
  }
}

}  // namespace rastelo::pt3
