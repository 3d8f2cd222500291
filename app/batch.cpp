#include "app/batch.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>

namespace rastelo {

namespace {

std::string Canonical(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

// Groups the entries into chains: entries that share an input or output file
// end up in one chain. Returns the chains in the order of their first entry,
// each in list order.
std::vector<std::vector<std::size_t>> Chains(const std::vector<std::string>& files,
                                             std::string_view savepath, OutputKind outputKind) {
  std::vector<std::size_t> parent(files.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::map<std::string, std::size_t> firstUser;
  auto touch = [&](const std::string& path, std::size_t entry) {
    if (path.empty()) return;
    auto [it, inserted] = firstUser.emplace(Canonical(path), entry);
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

}  // namespace

std::vector<BatchResult> ConvertBatch(
    const std::vector<std::string>& files, std::string_view savepath, OutputKind outputKind,
    unsigned jobs, const std::function<void(std::size_t index, const BatchResult& result)>& done) {
  std::vector<BatchResult> results(files.size());
  const auto chains = Chains(files, savepath, outputKind);
  std::atomic<std::size_t> nextChain{0};
  std::mutex doneMutex;

  auto work = [&] {
    for (std::size_t c; (c = nextChain++) < chains.size();) {
      for (std::size_t i : chains[c]) {
        BatchResult& result = results[i];
        result.file = files[i];
        try {
          result.entry = ConvertEntry(files[i], savepath, outputKind);
        } catch (const std::exception& error) {
          result.error = error.what();
          if (result.error.empty()) result.error = "unknown error";
        }
        if (done) {
          std::lock_guard lock(doneMutex);
          done(i, result);
        }
      }
    }
  };

  const unsigned threads = std::clamp<unsigned>(jobs, 1, std::max<std::size_t>(chains.size(), 1));
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
  }  // joins the workers before the results are handed out
  return results;
}

}  // namespace rastelo
