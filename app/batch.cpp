#include "app/batch.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <queue>
#include <thread>

#include "heightmap/fileidentity.h"

namespace rastelo {

namespace {

// The folder entry that a path names: its folder resolved through every
// link as far as it exists (".." after a link leads where the system goes),
// and its name. Whether the file itself exists does not matter. A batch has
// few folders and many files, so each folder is resolved once.
class FolderEntries {
 public:
  std::string operator()(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return "entry " + path;
    auto [it, inserted] = resolved_.try_emplace(absolute.parent_path().string());
    if (inserted) {
      std::filesystem::path folder =
          std::filesystem::weakly_canonical(absolute.parent_path(), error);
      it->second = (error ? absolute.parent_path().lexically_normal() : folder).string();
    }
    return "entry " + (std::filesystem::path(it->second) / absolute.filename()).string();
  }

 private:
  std::map<std::string, std::string> resolved_;
};

}  // namespace

std::string PictureName(const std::string& file, std::string_view savepath) {
  const SplitFileName split = SplitName(file);
  const ReaderEntry* reader = FindReader(split.Extension);
  if (!reader) return {};
  // An STP input is named as the STP output of a real-valued image would be.
  const DataKind kind = reader->kind == DataKind::Stp ? DataKind::Double : reader->kind;
  std::string name = OutputName(split, kind, savepath, OutputKind::STP);
  return name.replace(name.size() - std::string_view(".stp").size(), std::string::npos, ".bmp");
}

std::vector<std::vector<std::size_t>> ChainEntries(const std::vector<std::string>& files,
                                                   std::string_view savepath, OutputKind outputKind,
                                                   bool pictures) {
  std::vector<std::size_t> parent(files.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::map<std::string, std::size_t> firstUser;
  FolderEntries folderEntry;
  auto touch = [&](const std::string& identity, std::size_t entry) {
    auto [it, inserted] = firstUser.emplace(identity, entry);
    if (!inserted) parent[root(entry)] = root(it->second);
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    const SplitFileName split = SplitName(files[i]);
    const ReaderEntry* reader = FindReader(split.Extension);
    touch(FileIdentity(files[i]), i);
    touch(folderEntry(files[i]), i);
    const std::string output =
        OutputName(split, reader ? reader->kind : DataKind::None, savepath, outputKind);
    if (!output.empty()) touch(folderEntry(output), i);
    if (const std::string picture = pictures ? PictureName(files[i], savepath) : "";
        !picture.empty())
      touch(folderEntry(picture), i);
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

std::vector<std::uint64_t> ChainWeights(const std::vector<std::string>& files,
                                        const std::vector<std::vector<std::size_t>>& chains) {
  std::vector<std::uint64_t> weights;
  weights.reserve(chains.size());
  for (const auto& chain : chains) {
    std::uint64_t weight = 0;
    for (std::size_t entry : chain) {
      std::error_code unreadable;
      const auto bytes = std::filesystem::file_size(files[entry], unreadable);
      weight += 1 + (unreadable ? 0 : bytes);
    }
    weights.push_back(weight);
  }
  return weights;
}

std::vector<unsigned> AssignShares(const std::vector<std::vector<std::size_t>>& chains,
                                   const std::vector<std::uint64_t>& weights, unsigned n) {
  // The shares by (work, share), least first. Shares beyond the number of
  // chains would stay empty, so they are never made: N may be huge.
  using Load = std::pair<std::uint64_t, unsigned>;
  std::priority_queue<Load, std::vector<Load>, std::greater<>> fewest;
  const auto used = static_cast<unsigned>(std::min<std::size_t>(std::max(n, 1u), chains.size()));
  for (unsigned share = 0; share < used; ++share) fewest.emplace(0, share);
  std::vector<unsigned> shares;
  shares.reserve(chains.size());
  for (std::size_t c = 0; c < chains.size(); ++c) {
    auto [work, share] = fewest.top();
    fewest.pop();
    shares.push_back(share);
    fewest.emplace(work + weights[c], share);
  }
  return shares;
}

std::vector<std::vector<std::size_t>> ShareChains(const std::vector<std::string>& files,
                                                  std::string_view savepath, OutputKind outputKind,
                                                  Share share, bool pictures) {
  auto chains = ChainEntries(files, savepath, outputKind, pictures);
  if (share.n <= 1) return chains;
  const auto shares = AssignShares(chains, ChainWeights(files, chains), share.n);
  std::vector<std::vector<std::size_t>> kept;
  for (std::size_t c = 0; c < chains.size(); ++c)
    if (shares[c] == share.k - 1) kept.push_back(std::move(chains[c]));
  return kept;
}

std::vector<BatchResult> ConvertBatch(const std::vector<std::string>& files,
                                      std::string_view savepath, OutputKind outputKind,
                                      unsigned jobs, const BatchDone& done, Share share) {
  return ConvertChains(files, ShareChains(files, savepath, outputKind, share), savepath, outputKind,
                       jobs, done);
}

std::vector<BatchResult> ConvertChains(const std::vector<std::string>& files,
                                       const std::vector<std::vector<std::size_t>>& chains,
                                       std::string_view savepath, OutputKind outputKind,
                                       unsigned jobs, const BatchDone& done,
                                       const PictureMaker& picture) {
  // The results hold the entries of the share in list order.
  std::vector<std::size_t> entries;
  for (const auto& chain : chains) entries.insert(entries.end(), chain.begin(), chain.end());
  std::sort(entries.begin(), entries.end());
  std::vector<std::size_t> positionOf(files.size());
  for (std::size_t p = 0; p < entries.size(); ++p) positionOf[entries[p]] = p;
  std::vector<BatchResult> results(entries.size());

  // Inputs of every share: no run may write over an input of another.
  EntryRules rules;
  rules.inputs = InputIdentities(files);
  rules.refuseUnknownKinds = true;
  std::mutex doneMutex;

  // The picture of a converted entry. A lack of memory goes on to the
  // caller, to be tried again like the conversion.
  auto drawPicture = [&](std::size_t i, BatchResult& result) {
    const std::string name = PictureName(files[i], savepath);
    if (auto replaced = rules.inputs.find(FileIdentity(name)); replaced != rules.inputs.end()) {
      result.pictureError = "the picture \"" + Printable(name) + "\" would replace the input \"" +
                            Printable(replaced->second) + "\" of this run";
      return;
    }
    try {
      picture(files[i], name);
      result.picture = name;
    } catch (const MemoryError&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      result.pictureError = error.what();
      if (result.pictureError.empty()) result.pictureError = "unknown error";
    }
  };

  // Converts entry i; false when it failed for lack of memory and may be
  // tried again.
  auto convert = [&](std::size_t i, bool mayRetry) {
    BatchResult& result = results[positionOf[i]];
    result = BatchResult{};
    result.index = i;
    result.file = files[i];
    LoadHooks hooks;
    hooks.illegalChannels = [&](std::uint64_t count) { result.illegalChannels = count; };
    try {
      result.entry = ConvertEntry(files[i], savepath, outputKind, hooks, rules);
      if (picture && !result.entry.readFailed && result.entry.refusal.empty())
        drawPicture(i, result);
    } catch (const MemoryError& error) {
      if (mayRetry) return false;
      result.error = error.what();
      result.outOfMemory = true;
    } catch (const std::bad_alloc&) {
      if (mayRetry) return false;
      result.error = "not enough memory";
      result.outOfMemory = true;
    } catch (const std::exception& error) {
      result.error = error.what();
      if (result.error.empty()) result.error = "unknown error";
    }
    if (done) {
      std::lock_guard lock(doneMutex);
      done(positionOf[i], result);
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
