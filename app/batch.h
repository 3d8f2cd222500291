#pragma once
// Batch conversion for the command line: every entry is converted even when
// others fail, optionally on several threads, with the same files as a serial
// run produces; and a list may be split into shares that separate runs (the
// tasks of a cluster job) convert side by side, together writing exactly the
// files of one serial run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/conversion.h"

namespace rastelo {

struct BatchResult {
  std::size_t index = 0;  // the entry's position in the list
  std::string file;
  EntryResult entry;
  std::string error;                  // the error's message; empty when the entry succeeded
  bool outOfMemory = false;           // the error was a lack of memory, even alone
  std::uint64_t illegalChannels = 0;  // photon records on an illegal channel
  // The pictures it wrote (--bmp, --png, --map), or found up to date, in the
  // order of their suffixes; and why each of the others was not written
  // (the failures named one by one), when some failed: the entry failed.
  std::vector<std::string> pictures;
  std::string pictureError;
  // Its output and pictures that a later entry of its chain writes instead
  // (a serial run would write them twice, and the later file stays), and the
  // first such later entry.
  std::vector<std::string> superseded;
  std::string supersededBy;
  bool upToDate = false;    // --update found its outputs not older than its files
  std::uint64_t bytes = 0;  // the size of its input file
  double milliseconds = 0;  // the time its conversion took

  bool Failed() const {
    return !error.empty() || entry.readFailed || !entry.refusal.empty() || !pictureError.empty();
  }
  // Whether it wrote nothing, or found nothing of its own up to date, since
  // a later entry writes every file it would.
  bool WhollySuperseded() const {
    if (superseded.empty() || Failed() || !pictures.empty()) return false;
    return entry.output.empty() ||
           std::find(superseded.begin(), superseded.end(), entry.output) != superseded.end();
  }
};

// The parameter file read with an image (a.tf0 takes a.par, scan01b.dat
// scan01.sca), or empty when its format has none. Where no file has that
// name, the readers take its upper-case spelling (readers/parameterfile.h).
std::string ParameterFileOf(const std::string& file);

// The suffixes of the pictures of rastelo-convert --bmp, --png, --map and
// --gwy; those of the lifetime outputs are in app/lifetimeoutputs.h.
inline constexpr std::string_view kBmpSuffix = ".bmp";
inline constexpr std::string_view kPngSuffix = ".png";
inline constexpr std::string_view kMapSuffix = ".map.png";
inline constexpr std::string_view kGwySuffix = ".gwy";

// Where a picture of a file goes (rastelo-convert --bmp, --png, --map): its
// DerivedName (readers/outputnames.h) of `suffix`; empty for a file of no
// known kind, and for a lifetime output (app/lifetimeoutputs.h) of a file
// without photon arrival times.
std::string PictureName(const std::string& file, std::string_view savepath,
                        std::string_view suffix = kBmpSuffix);

// The pictures a run draws of every entry, by their suffix (PictureName).
using PictureSuffixes = std::vector<std::string>;

// The pictures of a file, one per suffix, in their order: empty where that
// suffix is not made of this file; none for a file of no known kind.
std::vector<std::string> PictureNames(const std::string& file, std::string_view savepath,
                                      const PictureSuffixes& suffixes);
// The names of those that are made.
std::vector<std::string> WrittenPictures(std::vector<std::string> names);

// Draws the pictures of the readable file `input` into the files `pictures`
// (one per suffix of the run, in its order; an empty name is not drawn, as a
// later entry draws that picture); throws with the reason when it cannot.
// When it throws for several pictures, the batch asks for each of them alone,
// so that it knows which were written and why each other one was not.
// Called from the worker threads, several at a time with -j.
using PictureMaker =
    std::function<void(const std::string& input, const std::vector<std::string>& pictures)>;

// The K-th of N disjoint shares of a list (1 <= K <= N).
struct Share {
  unsigned k = 1;
  unsigned n = 1;
};

// What an entry adds to the weight of its chain: the bytes of its input file
// (its size when planned), which is what reading it costs, so that shares of
// images of different sizes and kinds take about as long; and one, so that
// missing and empty files count too.
constexpr std::uint64_t EntryWeight(std::uint64_t bytes) {
  return 1 + bytes;
}

// The share (0 to n - 1) of each chain, given the chains' weights (the sum
// of their entries' EntryWeight): the chains, in the order of their first
// entry, go one by one to the share with the least work so far, the first of
// them on a tie. The split depends on the weights and n alone, never on
// K, so every run of a sharded batch computes the same one; no two shares
// differ by more than the heaviest chain weighs.
std::vector<unsigned> AssignShares(const std::vector<std::uint64_t>& weights, unsigned n);

// Called once per entry with its position in the results, from the worker
// threads but never concurrently, in the order the entries finish.
using BatchDone = std::function<void(std::size_t position, const BatchResult& result)>;

// The entries one run converts, as a plan (app/plan.h) hands them out.
struct BatchWork {
  std::vector<std::string> files;    // in list order
  std::vector<std::size_t> indices;  // each file's position in the whole list
  std::vector<std::uint64_t> bytes;  // each file's size when planned
  std::vector<std::vector<std::size_t>>
      chains;  // positions in `files`, see ChainEntries (app/plan.h)
  // Why an entry's output, or its picture, may not be written (it would
  // replace an input of the whole list); empty when it may.
  std::vector<std::string> refusals;
  std::vector<std::string> pictureRefusals;
  // What an entry's output and each of its pictures (one per suffix of the
  // run) name: the folder entry they replace, so that the entries of a chain
  // that write one file are known.
  std::vector<std::uint64_t> outputKeys;
  std::vector<std::vector<std::uint64_t>> pictureKeys;
};

// The settings of a batch, which the plan (app/plan.h) and the run
// (RunBatch) both take. Every member has an initializer, so that a
// designated initializer may name only some.
struct BatchSettings {
  // What decides which files the batch writes and what they hold: a plan
  // records these, and a task converts a share only with the same.
  std::string savepath = {};  // -o DIR; empty: beside each input
  OutputKind outputKind = OutputKind::STP;
  PictureSuffixes pictureSuffixes = {};  // the pictures of every entry; none: no pictures
  std::string viewSize = {};             // --view-size of the pictures
  // Everything else that decides what the pictures hold (--map-size,
  // --palette, --level, --range, the lifetimes' options), as the options
  // read.
  std::string pictureOptions = {};
  // --level-outputs: the STP outputs written from heights levelled by these
  // steps (of counts too with levelCounts), the steps in their header; none:
  // the samples as read.
  std::optional<Levelling> levelOutputs = {};
  bool levelCounts = false;

  // How the run goes, which a plan does not record.
  unsigned jobs = 1;
  // Skip an entry whose outputs exist and are not older than its file and its
  // parameter file (like make or cp -u).
  bool update = false;
  PictureMaker picture = {};  // draws pictureSuffixes; without it none are drawn
};

// Converts `work` on up to `settings.jobs` threads, each chain by one worker.
// Of the entries of a chain that write one file, the last one that converts
// writes it, exactly as a serial run leaves it; the others are read and
// reported as in a serial run, but do not write it first (so that a run
// stopped at any moment leaves files that --update can trust: an output
// exists only as its last writer wrote it, or an earlier one when the later
// failed). Files of no known kind are refused, and so is an entry whose
// refusal is set. An entry that fails for lack of memory is tried again,
// with the rest of its chain, alone once the other workers are idle, so that
// several jobs never fail where one would succeed. With a picture maker,
// every entry that converted also gets its pictures (PictureNames); an entry
// of which any picture fails has failed, with the reason, and its result
// names those that were written all the same. An entry whose output or
// pictures a later one writes names them as superseded by it. Returns one
// result per entry, in list order.
std::vector<BatchResult> RunBatch(const BatchWork& work, const BatchSettings& settings,
                                  const BatchDone& done = {});

}  // namespace rastelo
