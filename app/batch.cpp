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
  const ReaderEntry* reader = FindReaderOf(file);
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
  const ReaderEntry* reader = FindReaderOf(file);
  if (!reader) return {};
  // Lifetime outputs are made of photon files only.
  if (!reader->photons && IsLifetimeSuffix(suffix)) return {};
  return DerivedName(file, savepath, suffix);
}

std::vector<std::string> PictureNames(const std::string& file, std::string_view savepath,
                                      const PictureSuffixes& suffixes) {
  std::vector<std::string> names;
  if (!FindReaderOf(file)) return names;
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

namespace {

// What an entry writes, as far as no later entry of its chain writes it: its
// output, and each of its pictures (by suffix).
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

// A chain runs from its last entry to its first: a file that several of its
// entries write is written by the last of them that converts, and the
// earlier ones leave it as a serial run would leave it, replaced. The files
// are known by their keys (BatchWork::outputKeys); an entry alone in its
// chain shares none.
struct ChainState {
  explicit ChainState(std::size_t entries) : left(entries), alone(entries == 1) {}

  std::size_t left;                    // entries still to do: the first `left`
  bool alone;                          // the chain is one entry
  std::vector<std::uint64_t> settled;  // files a later entry wrote
  std::vector<std::size_t> settledBy;  // the entry that wrote each of them
  // Files that a later entry found out of date (--update) but did not
  // write: they hold what nobody of this list writes now, however new.
  std::vector<std::uint64_t> stale;

  bool Settled(std::uint64_t key) const { return Holds(settled, key); }
  bool Stale(std::uint64_t key) const { return Holds(stale, key); }
  void Settle(std::uint64_t key, std::size_t p) {
    settled.push_back(key);
    settledBy.push_back(p);
  }
  // The entry that wrote the file `key` names, the nearest one first.
  std::optional<std::size_t> Settler(std::uint64_t key) const {
    const auto found = std::find(settled.begin(), settled.end(), key);
    if (found == settled.end()) return std::nullopt;
    return settledBy[static_cast<std::size_t>(found - settled.begin())];
  }

 private:
  bool Holds(const std::vector<std::uint64_t>& keys, std::uint64_t key) const {
    return !alone && key != 0 && std::find(keys.begin(), keys.end(), key) != keys.end();
  }
};

// One run of RunBatch: its work, settings and results, and the steps of
// converting them.
class BatchRun {
 public:
  BatchRun(const BatchWork& work, const BatchSettings& settings, const BatchDone& done)
      : work_(work),
        settings_(settings),
        done_(done),
        results_(work.files.size()),
        pictureCount_(settings.picture ? settings.pictureSuffixes.size() : 0) {
    // The plan has checked every output against the inputs of the whole
    // list.
    rules_.refuseUnknownKinds = true;
    rules_.checkOutputs = false;
    rules_.level = settings.levelOutputs.value_or(Levelling{});
    rules_.levelCounts = settings.levelOutputs && settings.levelCounts;
  }

  std::vector<BatchResult> Run();

 private:
  // Where a chain stopped for lack of memory.
  using Deferred = std::vector<std::pair<std::size_t, ChainState>>;

  std::string Draw(std::size_t p, const std::vector<std::string>& some) const;
  void DrawPictures(std::size_t p, BatchResult& result, const Writes& writes) const;
  bool UpToDate(std::size_t p, const Writes& writes, const std::string& output) const;
  BatchResult& Begin(std::size_t p);
  void Finish(std::size_t p);
  void NoteSuperseded(std::size_t p, const Writes& writes, const ChainState& state);
  bool Convert(std::size_t p, const Writes& writes, bool mayRetry, const ChainState& state);
  void Skip(std::size_t p, const std::string& output, const Writes& writes,
            const ChainState& state);
  bool SkipsUpToDate(std::size_t p, const Writes& writes, ChainState& state);
  void NoteWritten(std::size_t p, const Writes& writes, ChainState& state);
  bool RunChain(std::size_t c, ChainState& state, bool mayRetry);
  void Worker(unsigned threads, Deferred& deferred, std::mutex& deferredMutex);

  std::vector<std::string> PictureNamesOf(const std::string& file) const {
    return PictureNames(file, settings_.savepath, settings_.pictureSuffixes);
  }

  const BatchWork& work_;
  const BatchSettings& settings_;
  const BatchDone& done_;
  EntryRules rules_;
  std::vector<BatchResult> results_;
  const std::size_t pictureCount_;
  std::mutex doneMutex_;
  std::atomic<std::size_t> nextChain_{0};
};

// Why the pictures `some` of entry p were not drawn, or empty when they
// were. A lack of memory goes on to the caller, to be tried again like the
// conversion.
std::string BatchRun::Draw(std::size_t p, const std::vector<std::string>& some) const {
  try {
    settings_.picture(work_.files[p], some);
    return {};
  } catch (const MemoryError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    return *error.what() ? error.what() : "unknown error";
  }
}

// The pictures of a converted entry: each one written, or failed with its
// reason.
void BatchRun::DrawPictures(std::size_t p, BatchResult& result, const Writes& writes) const {
  if (!work_.pictureRefusals[p].empty()) {
    result.pictureError = work_.pictureRefusals[p];
    return;
  }
  const std::vector<std::string> names = PictureNamesOf(work_.files[p]);
  // A later entry draws the pictures it would replace.
  std::vector<std::string> drawn = names;
  std::size_t asked = 0;
  for (std::size_t k = 0; k < drawn.size(); ++k)
    if (!writes.Picture(k))
      drawn[k].clear();
    else
      ++asked;
  std::vector<std::string> failures(drawn.size());
  if (asked > 0) {
    if (std::string why = Draw(p, drawn); !why.empty()) {
      // Which of them failed: each one alone (a failure is rare, and the
      // pictures written before it are written again, whole).
      for (std::size_t k = 0; k < drawn.size(); ++k) {
        if (drawn[k].empty()) continue;
        if (asked > 1) {
          std::vector<std::string> one(drawn.size());
          one[k] = drawn[k];
          why = Draw(p, one);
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
}

// Whether the outputs entry p would write are not older than its files.
bool BatchRun::UpToDate(std::size_t p, const Writes& writes, const std::string& output) const {
  const std::string& file = work_.files[p];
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
  if (settings_.picture) {
    const auto pictures = PictureNamesOf(file);
    for (std::size_t k = 0; k < pictures.size(); ++k)
      if (writes.Picture(k) && !pictures[k].empty() && !fresh(pictures[k])) return false;
  }
  return true;
}

// The result of entry p, made anew.
BatchResult& BatchRun::Begin(std::size_t p) {
  BatchResult& result = results_[p];
  result = BatchResult{};
  result.index = work_.indices[p];
  result.file = work_.files[p];
  result.bytes = work_.bytes[p];
  const ReaderEntry* reader = FindReaderOf(result.file);
  result.entry.kind = reader ? reader->kind : DataKind::None;
  return result;
}

// Hands the result of entry p on, now that it is done.
void BatchRun::Finish(std::size_t p) {
  if (!done_) return;
  std::lock_guard lock(doneMutex_);
  done_(p, results_[p]);
}

// Names in the result of entry p what a later entry writes in its place.
void BatchRun::NoteSuperseded(std::size_t p, const Writes& writes, const ChainState& state) {
  BatchResult& result = results_[p];
  std::optional<std::size_t> by;
  auto supersede = [&](const std::string& name, std::uint64_t key) {
    result.superseded.push_back(name);
    if (!by) by = state.Settler(key);
  };
  if (!writes.output && !result.entry.output.empty())
    supersede(result.entry.output, work_.outputKeys[p]);
  if (settings_.picture) {
    const auto names = PictureNamesOf(result.file);
    for (std::size_t k = 0; k < names.size() && k < work_.pictureKeys[p].size(); ++k)
      if (!writes.Picture(k) && !names[k].empty()) supersede(names[k], work_.pictureKeys[p][k]);
  }
  if (by) result.supersededBy = work_.files[*by];
}

// Converts entry p; false when it failed for lack of memory and may be tried
// again.
bool BatchRun::Convert(std::size_t p, const Writes& writes, bool mayRetry,
                       const ChainState& state) {
  BatchResult& result = Begin(p);
  const auto start = std::chrono::steady_clock::now();
  LoadHooks hooks;
  hooks.illegalChannels = [&](std::uint64_t count) { result.illegalChannels = count; };
  try {
    if (!work_.refusals[p].empty()) {
      result.entry.refusal = work_.refusals[p];
    } else {
      result.entry = ConvertEntry(result.file, settings_.savepath, settings_.outputKind, hooks,
                                  rules_, writes.output);
      if (settings_.picture && !result.entry.readFailed && result.entry.refusal.empty())
        DrawPictures(p, result, writes);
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
    NoteSuperseded(p, writes, state);
  Finish(p);
  return true;
}

// Entry p skipped by --update: what it writes is up to date, or written by a
// later entry.
void BatchRun::Skip(std::size_t p, const std::string& output, const Writes& writes,
                    const ChainState& state) {
  BatchResult& result = Begin(p);
  result.entry.output = output;
  if (settings_.picture) {
    const auto names = PictureNamesOf(result.file);
    for (std::size_t k = 0; k < names.size(); ++k)
      if (writes.Picture(k) && !names[k].empty()) result.pictures.push_back(names[k]);
  }
  NoteSuperseded(p, writes, state);
  result.upToDate = !result.WhollySuperseded();
  Finish(p);
}

// --update: skips entry p (and returns true) when a later entry writes all
// it would write, or what it writes is up to date and no later entry of the
// chain found those files out of date.
bool BatchRun::SkipsUpToDate(std::size_t p, const Writes& writes, ChainState& state) {
  const SplitFileName split = SplitName(work_.files[p]);
  const std::string output = OutputName(split, FindReaderOf(work_.files[p])->kind,
                                        settings_.savepath, settings_.outputKind);
  if ((!writes.output || output.empty()) && !writes.AnyPicture(pictureCount_)) {
    Skip(p, output, writes, state);
    return true;
  }
  bool stale = writes.output && state.Stale(work_.outputKeys[p]);
  for (std::size_t k = 0; k < work_.pictureKeys[p].size(); ++k)
    stale = stale || (writes.Picture(k) && state.Stale(work_.pictureKeys[p][k]));
  if (stale || !UpToDate(p, writes, output)) return false;
  Skip(p, output, writes, state);
  if (!state.alone) {
    state.Settle(work_.outputKeys[p], p);
    for (const std::uint64_t key : work_.pictureKeys[p]) state.Settle(key, p);
  }
  return true;
}

// After converting entry p of a chain of several: the files it wrote are
// settled, those it should have written and did not are stale.
void BatchRun::NoteWritten(std::size_t p, const Writes& writes, ChainState& state) {
  const BatchResult& result = results_[p];
  auto outcome = [&](bool written, std::uint64_t key) {
    if (written)
      state.Settle(key, p);
    else
      state.stale.push_back(key);
  };
  if (writes.output)
    outcome(result.error.empty() && !result.entry.output.empty(), work_.outputKeys[p]);
  const auto names = PictureNamesOf(result.file);
  // A picture of no name (a lifetime output of a file without photons) is
  // no file.
  for (std::size_t k = 0; k < work_.pictureKeys[p].size() && k < names.size(); ++k)
    if (writes.Picture(k) && !names[k].empty())
      outcome(std::find(result.pictures.begin(), result.pictures.end(), names[k]) !=
                  result.pictures.end(),
              work_.pictureKeys[p][k]);
}

// Runs chain c on from where `state` stands; false when an entry failed for
// lack of memory and may be tried again (`state` then stands at it).
bool BatchRun::RunChain(std::size_t c, ChainState& state, bool mayRetry) {
  const auto& chain = work_.chains[c];
  for (; state.left > 0; --state.left) {
    const std::size_t p = chain[state.left - 1];
    Writes writes{!state.Settled(work_.outputKeys[p]), {}};
    for (const std::uint64_t key : work_.pictureKeys[p])
      writes.pictures.push_back(!state.Settled(key));
    const bool refused = !work_.refusals[p].empty() || !FindReaderOf(work_.files[p]);
    if (settings_.update && !refused && SkipsUpToDate(p, writes, state)) continue;
    if (!Convert(p, writes, mayRetry, state)) return false;
    if (!state.alone) NoteWritten(p, writes, state);
  }
  return true;
}

// Takes the next chain until none is left; a chain stopped for lack of
// memory goes to `deferred`.
void BatchRun::Worker(unsigned threads, Deferred& deferred, std::mutex& deferredMutex) {
  for (std::size_t c; (c = nextChain_++) < work_.chains.size();) {
    ChainState state(work_.chains[c].size());
    if (RunChain(c, state, threads > 1)) continue;
    std::lock_guard lock(deferredMutex);
    deferred.emplace_back(c, std::move(state));
  }
}

std::vector<BatchResult> BatchRun::Run() {
  const unsigned threads =
      std::clamp<unsigned>(settings_.jobs, 1, std::max<std::size_t>(work_.chains.size(), 1));
  Deferred deferred;
  std::mutex deferredMutex;
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 1; t < threads; ++t)
      workers.emplace_back([&] { Worker(threads, deferred, deferredMutex); });
    Worker(threads, deferred, deferredMutex);
  }  // joins the workers before the results are handed out

  // The memory the other workers held is free now: the stopped chains go on
  // one at a time, and a failure now is final.
  std::sort(deferred.begin(), deferred.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [c, state] : deferred) RunChain(c, state, false);
  return std::move(results_);
}

}  // namespace

std::vector<BatchResult> RunBatch(const BatchWork& work, const BatchSettings& settings,
                                  const BatchDone& done) {
  return BatchRun(work, settings, done).Run();
}

}  // namespace rastelo
