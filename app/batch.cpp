#include "app/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <queue>
#include <thread>

#include "app/lifetimeoutputs.h"
#include "heightmap/errors.h"
#include "readers/loadsca.h"
#include "readers/parameterfile.h"

namespace rastelo {

std::string ParameterFileOf(const std::string& file) {
  const SplitFileName split = SplitName(file);
  const ReaderEntry* reader = FindReader(split.Extension);
  if (!reader || reader->format->companion.empty()) return {};
  if (reader->format->companion == kScanParameterExtension)
    return ScanParameterFile(split.Path + split.Name);
  return split.Path + split.Name + std::string(reader->format->companion);
}

namespace {

// The modification time of a file in nanoseconds, or nullopt when there is
// none or it is no regular file: a folder or FIFO of the name of an input,
// parameter file or output is none of them, however new.
std::optional<std::int64_t> ModifiedAt(const std::string& name) {
  struct stat status;
  if (name.empty() || ::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    return std::nullopt;
  return std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

}  // namespace

std::string PictureName(const std::string& file, std::string_view savepath,
                        std::string_view suffix) {
  const ReaderEntry* reader = FindReader(SplitName(file).Extension);
  if (!reader) return {};
  // Lifetime outputs are made of photon files only.
  if (!reader->photons && IsLifetimeSuffix(suffix)) return {};
  return DerivedName(file, savepath, suffix);
}

std::vector<std::string> PictureNames(const std::string& file, std::string_view savepath,
                                      const PictureSuffixes& suffixes) {
  std::vector<std::string> names;
  if (!FindReader(SplitName(file).Extension)) return names;
  for (const std::string& suffix : suffixes) names.push_back(PictureName(file, savepath, suffix));
  return names;
}

std::vector<std::string> WrittenPictures(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& name) { return name.empty(); });
  return names;
}

std::vector<unsigned> AssignShares(const std::vector<std::uint64_t>& weights, unsigned n) {
  // The shares by (work, share), least first. Shares beyond the number of
  // chains would stay empty, so they are never made: N may be huge.
  using Load = std::pair<std::uint64_t, unsigned>;
  std::priority_queue<Load, std::vector<Load>, std::greater<>> fewest;
  const auto used = static_cast<unsigned>(std::min<std::size_t>(std::max(n, 1u), weights.size()));
  for (unsigned share = 0; share < used; ++share) fewest.emplace(0, share);
  std::vector<unsigned> shares;
  shares.reserve(weights.size());
  for (std::uint64_t weight : weights) {
    auto [work, share] = fewest.top();
    fewest.pop();
    shares.push_back(share);
    fewest.emplace(work + weight, share);
  }
  return shares;
}

std::vector<BatchResult> RunBatch(const BatchWork& work, const BatchSettings& settings,
                                  const BatchDone& done) {
  std::vector<BatchResult> results(work.files.size());
  const std::string_view savepath = settings.savepath;
  // The plan has checked every output against the inputs of the whole list.
  EntryRules rules;
  rules.refuseUnknownKinds = true;
  rules.checkOutputs = false;
  rules.level = settings.levelOutputs;
  rules.levelCounts = settings.levelCounts;
  std::mutex doneMutex;

  // What entry p writes, as far as no later entry of its chain writes it:
  // its output, and each of its pictures (by suffix).
  struct Writes {
    bool output = true;
    std::vector<bool> pictures;
    bool Picture(std::size_t k) const { return k >= pictures.size() || pictures[k]; }
    bool AnyPicture(std::size_t count) const {
      for (std::size_t k = 0; k < count; ++k)
        if (Picture(k)) return true;
      return false;
    }
  };
  const std::size_t pictureCount = settings.picture ? settings.pictureSuffixes.size() : 0;

  // The pictures of a converted entry: each one written, or failed with its
  // reason. A lack of memory goes on to the caller, to be tried again like
  // the conversion.
  auto drawPicture = [&](std::size_t p, BatchResult& result, const Writes& writes) {
    if (!work.pictureRefusals[p].empty()) {
      result.pictureError = work.pictureRefusals[p];
      return;
    }
    const std::vector<std::string> names =
        PictureNames(work.files[p], savepath, settings.pictureSuffixes);
    // A later entry draws the pictures it would replace.
    std::vector<std::string> drawn = names;
    std::size_t asked = 0;
    for (std::size_t k = 0; k < drawn.size(); ++k)
      if (!writes.Picture(k))
        drawn[k].clear();
      else
        ++asked;
    // Why the pictures `some` were not drawn, or empty when they were.
    auto draw = [&](const std::vector<std::string>& some) -> std::string {
      try {
        settings.picture(work.files[p], some);
        return {};
      } catch (const MemoryError&) {
        throw;
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception& error) {
        return *error.what() ? error.what() : "unknown error";
      }
    };
    std::vector<std::string> failures(drawn.size());
    if (asked > 0) {
      if (std::string why = draw(drawn); !why.empty()) {
        // Which of them failed: each one alone (a failure is rare, and the
        // pictures written before it are written again, whole).
        for (std::size_t k = 0; k < drawn.size(); ++k) {
          if (drawn[k].empty()) continue;
          if (asked > 1) {
            std::vector<std::string> one(drawn.size());
            one[k] = drawn[k];
            why = draw(one);
          }
          failures[k] = why;
        }
      }
    }
    for (std::size_t k = 0; k < drawn.size(); ++k) {
      if (drawn[k].empty()) continue;
      if (failures[k].empty()) {
        result.pictures.push_back(drawn[k]);
        continue;
      }
      // Each failure names its picture, so that the line says which failed.
      std::string why = failures[k];
      if (const std::string quoted = '"' + Printable(drawn[k]) + '"';
          why.find(quoted) == std::string::npos)
        why = quoted + ": " + why;
      result.pictureError += (result.pictureError.empty() ? "" : "; ") + why;
    }
  };

  // Whether the outputs entry p would write are not older than its files.
  auto upToDate = [&](std::size_t p, const Writes& writes, const std::string& output) {
    const std::string& file = work.files[p];
    const auto input = ModifiedAt(file);
    if (!input) return false;
    std::int64_t newest = *input;
    if (const std::string parameters = ParameterFileOf(file); !parameters.empty()) {
      auto parameterTime = ModifiedAt(parameters);
      // Where nothing has that name, the reader takes its upper-case spelling.
      if (!parameterTime)
        if (const std::string found = ExistingParameterFile(parameters); found != parameters)
          parameterTime = ModifiedAt(found);
      if (!parameterTime) return false;
      newest = std::max(newest, *parameterTime);
    }
    // Not older, as make and cp -u have it: a file and the output made from
    // it within one tick of the file system's clock have the same time.
    auto fresh = [&](const std::string& name) {
      const auto made = ModifiedAt(name);
      return made && *made >= newest;
    };
    if (writes.output && !output.empty() && !fresh(output)) return false;
    if (settings.picture) {
      const auto pictures = PictureNames(file, savepath, settings.pictureSuffixes);
      for (std::size_t k = 0; k < pictures.size(); ++k)
        if (writes.Picture(k) && !pictures[k].empty() && !fresh(pictures[k])) return false;
    }
    return true;
  };

  // The result of entry p, made anew, and handing it on when it is done.
  auto begin = [&](std::size_t p) -> BatchResult& {
    BatchResult& result = results[p];
    result = BatchResult{};
    result.index = work.indices[p];
    result.file = work.files[p];
    result.bytes = work.bytes[p];
    const ReaderEntry* reader = FindReader(SplitName(result.file).Extension);
    result.entry.kind = reader ? reader->kind : DataKind::None;
    return result;
  };
  auto finish = [&](std::size_t p) {
    if (!done) return;
    std::lock_guard lock(doneMutex);
    done(p, results[p]);
  };

  // Names in the result of entry p what a later entry writes in its place.
  auto noteSuperseded = [&](std::size_t p, const Writes& writes, const auto& settler) {
    BatchResult& result = results[p];
    std::optional<std::size_t> by;
    auto supersede = [&](const std::string& name, std::uint64_t key) {
      result.superseded.push_back(name);
      if (!by) by = settler(key);
    };
    if (!writes.output && !result.entry.output.empty())
      supersede(result.entry.output, work.outputKeys[p]);
    if (settings.picture) {
      const auto names = PictureNames(result.file, savepath, settings.pictureSuffixes);
      for (std::size_t k = 0; k < names.size() && k < work.pictureKeys[p].size(); ++k)
        if (!writes.Picture(k) && !names[k].empty()) supersede(names[k], work.pictureKeys[p][k]);
    }
    if (by) result.supersededBy = work.files[*by];
  };

  // Converts entry p; false when it failed for lack of memory and may be
  // tried again.
  auto convert = [&](std::size_t p, const Writes& writes, bool mayRetry, const auto& settler) {
    BatchResult& result = begin(p);
    const auto start = std::chrono::steady_clock::now();
    LoadHooks hooks;
    hooks.illegalChannels = [&](std::uint64_t count) { result.illegalChannels = count; };
    try {
      if (!work.refusals[p].empty()) {
        result.entry.refusal = work.refusals[p];
      } else {
        result.entry =
            ConvertEntry(result.file, savepath, settings.outputKind, hooks, rules, writes.output);
        if (settings.picture && !result.entry.readFailed && result.entry.refusal.empty())
          drawPicture(p, result, writes);
      }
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
    result.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (result.error.empty() && !result.entry.readFailed && result.entry.refusal.empty())
      noteSuperseded(p, writes, settler);
    finish(p);
    return true;
  };

  // Entry p skipped by --update: what it writes is up to date, or written by
  // a later entry.
  auto skip = [&](std::size_t p, const std::string& output, const Writes& writes,
                  const auto& settler) {
    BatchResult& result = begin(p);
    result.entry.output = output;
    if (settings.picture) {
      const auto names = PictureNames(result.file, savepath, settings.pictureSuffixes);
      for (std::size_t k = 0; k < names.size(); ++k)
        if (writes.Picture(k) && !names[k].empty()) result.pictures.push_back(names[k]);
    }
    noteSuperseded(p, writes, settler);
    result.upToDate = !result.WhollySuperseded();
    finish(p);
  };

  // A chain runs from its last entry to its first: a file that several of
  // its entries write is written by the last of them that converts, and the
  // earlier ones leave it as a serial run would leave it, replaced.
  struct ChainState {
    std::size_t left;                    // entries still to do: the first `left`
    std::vector<std::uint64_t> settled;  // files a later entry wrote
    std::vector<std::size_t> settledBy;  // the entry that wrote each of them
    // Files that a later entry found out of date (--update) but did not
    // write: they hold what nobody of this list writes now, however new.
    std::vector<std::uint64_t> stale;
  };
  auto runChain = [&](std::size_t c, ChainState& state, bool mayRetry) {
    const auto& chain = work.chains[c];
    const bool alone = chain.size() == 1;
    auto holds = [&](const std::vector<std::uint64_t>& keys, std::uint64_t key) {
      return !alone && key != 0 && std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    auto settled = [&](std::uint64_t key) { return holds(state.settled, key); };
    auto settle = [&](std::uint64_t key, std::size_t p) {
      state.settled.push_back(key);
      state.settledBy.push_back(p);
    };
    // The entry that wrote the file `key` names, the nearest one first.
    auto settler = [&](std::uint64_t key) -> std::optional<std::size_t> {
      const auto found = std::find(state.settled.begin(), state.settled.end(), key);
      if (found == state.settled.end()) return std::nullopt;
      return state.settledBy[static_cast<std::size_t>(found - state.settled.begin())];
    };
    for (; state.left > 0; --state.left) {
      const std::size_t p = chain[state.left - 1];
      Writes writes{!settled(work.outputKeys[p]), {}};
      for (const std::uint64_t key : work.pictureKeys[p]) writes.pictures.push_back(!settled(key));
      const bool refused =
          !work.refusals[p].empty() || !FindReader(SplitName(work.files[p]).Extension);
      if (settings.update && !refused) {
        const SplitFileName split = SplitName(work.files[p]);
        const std::string output =
            OutputName(split, FindReader(split.Extension)->kind, savepath, settings.outputKind);
        if ((!writes.output || output.empty()) && !writes.AnyPicture(pictureCount)) {
          skip(p, output, writes, settler);
          continue;
        }
        bool stale = writes.output && holds(state.stale, work.outputKeys[p]);
        for (std::size_t k = 0; k < work.pictureKeys[p].size(); ++k)
          stale = stale || (writes.Picture(k) && holds(state.stale, work.pictureKeys[p][k]));
        if (!stale && upToDate(p, writes, output)) {
          skip(p, output, writes, settler);
          if (!alone) {
            settle(work.outputKeys[p], p);
            for (const std::uint64_t key : work.pictureKeys[p]) settle(key, p);
          }
          continue;
        }
      }
      if (!convert(p, writes, mayRetry, settler)) return false;
      const BatchResult& result = results[p];
      if (alone) continue;
      auto outcome = [&](bool written, std::uint64_t key) {
        if (written)
          settle(key, p);
        else
          state.stale.push_back(key);
      };
      if (writes.output)
        outcome(result.error.empty() && !result.entry.output.empty(), work.outputKeys[p]);
      const auto names = PictureNames(result.file, savepath, settings.pictureSuffixes);
      // A picture of no name (a lifetime output of a file without photons)
      // is no file.
      for (std::size_t k = 0; k < work.pictureKeys[p].size() && k < names.size(); ++k)
        if (writes.Picture(k) && !names[k].empty())
          outcome(std::find(result.pictures.begin(), result.pictures.end(), names[k]) !=
                      result.pictures.end(),
                  work.pictureKeys[p][k]);
    }
    return true;
  };

  const unsigned threads =
      std::clamp<unsigned>(settings.jobs, 1, std::max<std::size_t>(work.chains.size(), 1));
  // Where a chain stopped for lack of memory.
  std::vector<std::pair<std::size_t, ChainState>> deferred;
  std::mutex deferredMutex;
  std::atomic<std::size_t> nextChain{0};
  auto worker = [&] {
    for (std::size_t c; (c = nextChain++) < work.chains.size();) {
      ChainState state{work.chains[c].size(), {}, {}, {}};
      if (runChain(c, state, threads > 1)) continue;
      std::lock_guard lock(deferredMutex);
      deferred.emplace_back(c, std::move(state));
    }
  };
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(worker);
    worker();
  }  // joins the workers before the results are handed out

  // The memory the other workers held is free now: the stopped chains go on
  // one at a time, and a failure now is final.
  std::sort(deferred.begin(), deferred.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [c, state] : deferred) runChain(c, state, false);
  return results;
}

}  // namespace rastelo
