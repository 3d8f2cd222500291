#include "app/batch.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <thread>

#include "heightmap/fileidentity.h"

namespace rastelo {

std::vector<std::vector<std::size_t>> ChainEntries(const std::vector<std::string>& files,
                                                   std::string_view savepath,
                                                   OutputKind outputKind) {
  std::vector<std::size_t> parent(files.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::map<std::string, std::size_t> firstUser;
  auto touch = [&](const std::string& path, std::size_t entry) {
    if (path.empty()) return;
    auto [it, inserted] = firstUser.emplace(FileIdentity(path), entry);
    if (!inserted) parent[root(entry)] = root(it->second);
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    const SplitFileName split = SplitName(files[i]);
    const ReaderEntry* reader = FindReader(split.Extension);
    touch(files[i], i);
    touch(OutputName(split, reader ? reader->kind : DataKind::None, savepath, outputKind), i);
  }
  std::vector<std::vector<std::size_t>> chains;
  std::map<std::size_t, std::size_t> chainOfRoot;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto [it, inserted] = chainOfRoot.emplace(root(i), chains.size());
    if (inserted) chains.emplace_back();
    chains[it->second].push_back(i);
  }
  return chains;
}

std::vector<BatchResult> ConvertBatch(
    const std::vector<std::string>& files, std::string_view savepath, OutputKind outputKind,
    unsigned jobs, const std::function<void(std::size_t index, const BatchResult& result)>& done) {
  std::vector<BatchResult> results(files.size());
  const auto chains = ChainEntries(files, savepath, outputKind);
  EntryRules rules;
  rules.inputs = InputIdentities(files);
  rules.refuseUnknownKinds = true;
  std::mutex doneMutex;

  // Converts entry i; false when it failed for lack of memory and may be
  // tried again.
  auto convert = [&](std::size_t i, bool mayRetry) {
    BatchResult& result = results[i];
    result = BatchResult{};
    result.file = files[i];
    LoadHooks hooks;
    hooks.illegalChannels = [&](std::uint64_t count) { result.illegalChannels = count; };
    try {
      result.entry = ConvertEntry(files[i], savepath, outputKind, hooks, rules);
    } catch (const MemoryError& error) {
      if (mayRetry) return false;
      result.error = error.what();
    } catch (const std::bad_alloc&) {
      if (mayRetry) return false;
      result.error = "not enough memory";
    } catch (const std::exception& error) {
      result.error = error.what();
      if (result.error.empty()) result.error = "unknown error";
    }
    if (done) {
      std::lock_guard lock(doneMutex);
      done(i, result);
    }
    return true;
  };

  const unsigned threads = std::clamp<unsigned>(jobs, 1, std::max<std::size_t>(chains.size(), 1));
  // Where a chain stopped for lack of memory: its chain and the position in it.
  std::vector<std::pair<std::size_t, std::size_t>> deferred;
  std::mutex deferredMutex;
  std::atomic<std::size_t> nextChain{0};
  auto work = [&] {
    for (std::size_t c; (c = nextChain++) < chains.size();) {
      for (std::size_t k = 0; k < chains[c].size(); ++k) {
        if (convert(chains[c][k], threads > 1)) continue;
        std::lock_guard lock(deferredMutex);
        deferred.emplace_back(c, k);
        break;
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
  }  // joins the workers before the results are handed out

  // The memory the other workers held is free now: the stopped chains go on
  // one at a time, and a failure now is final.
  std::sort(deferred.begin(), deferred.end());
  for (const auto& [c, start] : deferred)
    for (std::size_t k = start; k < chains[c].size(); ++k) convert(chains[c][k], false);
  return results;
}

}  // namespace rastelo
