#pragma once
// Batch conversion for the command line: every entry is converted even when
// others fail, optionally on several threads, with the same files as a serial
// run produces.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/conversion.h"

namespace rastelo {

struct BatchResult {
  std::string file;
  EntryResult entry;
  std::string error;  // the error's message; empty when the entry succeeded

  bool Failed() const { return !error.empty() || entry.readFailed; }
};

// Entries that touch the same file (one's output is another's output or
// input) form a chain that one worker converts in list order, so the later
// entry wins exactly as in a serial run; independent chains run in parallel.
// `done` is called once per entry, from the worker threads but never
// concurrently, in the order the entries finish.
std::vector<BatchResult> ConvertBatch(
    const std::vector<std::string>& files, std::string_view savepath, OutputKind outputKind,
    unsigned jobs,
    const std::function<void(std::size_t index, const BatchResult& result)>& done = {});

}  // namespace rastelo
