#pragma once
// Batch conversion for the command line: every entry is converted even when
// others fail, optionally on several threads, with the same files as a serial
// run produces.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/conversion.h"

namespace rastelo {

struct BatchResult {
  std::string file;
  EntryResult entry;
  std::string error;                  // the error's message; empty when the entry succeeded
  std::uint64_t illegalChannels = 0;  // photon records on an illegal channel

  bool Failed() const { return !error.empty() || entry.readFailed || !entry.refusal.empty(); }
};

// Entries that touch the same file (one's output is another's output or
// input), by what the paths really name rather than how they are spelt, form
// a chain. Returns the chains in the order of their first entry, each in
// list order.
std::vector<std::vector<std::size_t>> ChainEntries(const std::vector<std::string>& files,
                                                   std::string_view savepath,
                                                   OutputKind outputKind);

// Converts the chains on up to `jobs` threads, each chain by one worker in
// list order, so the later entry wins exactly as in a serial run. Files of
// no known kind are refused, and so is an entry whose output would replace
// an input of the batch. An entry that fails for lack of memory is tried
// again, with the rest of its chain, alone once the other workers are idle,
// so that several jobs never fail where one would succeed.
// `done` is called once per entry, from the worker threads but never
// concurrently, in the order the entries finish.
std::vector<BatchResult> ConvertBatch(
    const std::vector<std::string>& files, std::string_view savepath, OutputKind outputKind,
    unsigned jobs,
    const std::function<void(std::size_t index, const BatchResult& result)>& done = {});

}  // namespace rastelo
