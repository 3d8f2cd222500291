#pragma once
// Work on the rows of an image, spread over the processors. Each block of
// rows is one job; what a job computes for a row it writes to that row's own
// slot, and the caller combines the slots in row order afterwards, so that a
// result never depends on how many processors there were.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "processing/processors.h"

namespace rastelo {

// Runs job(first, last) on blocks of rows [first, last) covering 0..rows,
// on up to as many threads as the process may use processors; small images on the
// calling thread alone. The first exception a job throws is rethrown.
template <typename Job>
void ForRowBlocks(std::int32_t rows, std::int32_t columns, Job job) {
  constexpr std::size_t kSamplesPerThread = std::size_t{1} << 16;
  const std::size_t samples = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  const std::size_t processors = UsableProcessors();
  const std::size_t threads =
      std::min({processors, samples / kSamplesPerThread + 1, static_cast<std::size_t>(rows)});
  if (threads <= 1) {
    if (rows > 0) job(std::int32_t{0}, rows);
    return;
  }
  std::exception_ptr failure;
  std::mutex failureLock;
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) {
    const auto first = static_cast<std::int32_t>(rows * t / threads);
    const auto last = static_cast<std::int32_t>(rows * (t + 1) / threads);
    workers.emplace_back([&, first, last] {
      try {
        job(first, last);
      } catch (...) {
        const std::lock_guard lock(failureLock);
        if (!failure) failure = std::current_exception();
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace rastelo
