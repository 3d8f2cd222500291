#pragma once
// Planning a batch: the list is read once, its entries are chained by the
// files they touch and the chains are balanced into shares, so that separate
// runs (the tasks of a cluster job) convert the shares side by side and
// together write exactly the files of one serial run.
//
// A plan can be kept in memory (a plain run, or --shard K/N, where every run
// plans the whole list) or written to a plan folder once, so that each task
// reads only its own share: one share file per task and a small summary,
// plan.json. A task checks that the plan was made from the same list, with
// the same options and number of shares, and that nothing in it was edited,
// before it converts anything.
//
// Planning holds the list compactly (the paths end to end, a few words per
// entry) and asks the file system only what the chains need: one lstat of
// each input (and where its name is a link, where it leads), each folder
// resolved once. Outputs are known by the folder entry they replace, as
// they are renamed into place: no output may replace the entry of an input
// (the file a linked input name leads to included), whatever exists there.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/batch.h"

namespace rastelo {

// The paths of a list, end to end in blocks: a few bytes beyond the path
// itself per entry, and no copy of the whole when it grows.
class PathList {
 public:
  void Add(std::string_view path);
  std::size_t size() const { return refs_.size(); }
  std::string_view operator[](std::size_t i) const;

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = kBlockBytes;   // of the last block
  std::vector<std::uint64_t> refs_;  // block, offset and length of each path
};

// The keys of folder entries, by what a path names rather than how it is
// spelt: its folder resolved through every link (each folder once), and its
// name. An output replaces its folder entry, so outputs are known by these
// keys (BatchWork::outputKeys).
class FolderEntryKeys {
 public:
  std::uint64_t operator()(std::string_view path);

 private:
  std::uint64_t FolderState(std::string_view spelt);

  std::string currentFolder_;
  bool haveCurrentFolder_ = false;
  // Folders as spelt, resolved once each: the last one, and all of them.
  std::unordered_map<std::string, std::uint64_t> folders_;
  std::string lastFolder_ = "\n";  // no folder is spelt so
  std::uint64_t lastFolderState_ = 0;
};

// A 64-bit hash of bytes (FNV-1a with a final mix), for names and contents.
std::uint64_t Hash64(std::string_view bytes, std::uint64_t seed = 0);

// What a plan is made from: the entries in list order (FILE arguments first,
// then the list) and where they came from.
struct ListIdentity {
  std::string listName;  // --files-from LIST, empty when there is none
  bool nulSeparated = false;
  std::uint64_t entries = 0;
  std::uint64_t hash = 0;  // of every entry, in order
  // The list file as the system saw it when planning (inode, size,
  // modification and change times): a task that finds it unchanged need not
  // read it.
  std::string fileStamp;
  // The FILE arguments alone (they come first): their count and hash, which
  // a task checks whether or not it reads the list.
  std::uint64_t arguments = 0;
  std::uint64_t argumentsHash = 0;
};

// Adds entries to a ListIdentity's count and hash.
void HashEntry(ListIdentity& identity, std::string_view entry);

// The stamp of a list file, or empty for a pipe or the standard input, which
// cannot be found again.
std::string ListFileStamp(const std::string& listName);

// A batch planned in memory.
class Plan {
 public:
  // Planned with the settings that decide what the batch writes (see
  // BatchSettings); those of how it runs are not used.
  explicit Plan(BatchSettings settings);
  ~Plan();
  Plan(Plan&&) noexcept;
  Plan& operator=(Plan&&) noexcept;

  // Adds the next entry of the list.
  void Add(std::string_view path);
  std::size_t size() const;

  // Chains the entries and balances the chains into `shares` shares (see
  // AssignShares); call once, after the last Add.
  void Finish(unsigned shares);

  unsigned Shares() const;
  std::size_t Chains() const;
  // The entries of share k (1 to Shares()), ready to convert.
  BatchWork Share(unsigned k) const;

  const BatchSettings& Settings() const;

 private:
  struct Data;
  std::unique_ptr<Data> data_;
};

// Writes `plan` into `folder` (made when missing): one file per share and
// plan.json, each appearing only when complete, the summary last. A folder
// that holds anything but a plan is refused, so that no other file is lost.
// Throws an Error saying what failed.
void WritePlan(const Plan& plan, const std::string& folder, const ListIdentity& list);

// What a task was given, to be compared with its plan.
struct PlanRequest {
  std::string folder;  // the plan folder
  unsigned k = 1;      // the share to convert
  unsigned n = 1;      // the number of shares the task expects
  BatchSettings settings;
  std::vector<std::string> files;  // FILE arguments
  std::string listName;
  bool nulSeparated = false;
};

// The work of share k of the plan in `request.folder`, after checking that
// the plan matches the request: made from the same list (by its entries),
// in the same folder, with the same settings and number of shares, and not
// edited since. Throws an Error naming what differs; nothing is converted
// then. Reads only the summary and the share's own file (and the list only
// when it may have changed since).
BatchWork ReadPlanShare(const PlanRequest& request, std::uint64_t* listEntries = nullptr);

// A plan of a whole list held in memory, and its shares.

// Entries that touch the same file (one's output is another's output or
// input), by what the paths really name rather than how they are spelt, form
// a chain. Returns the chains in the order of their first entry, each in
// list order.
// Inputs are known by their device and inode (so hard links are one file);
// outputs by the folder entry they will replace (their folder resolved
// through every link, and their name), since an output is renamed into place
// and so replaces that entry rather than writing into the file it names.
// Outputs being written meanwhile therefore do not change the chains: runs
// of a sharded batch that start while others already write see the same
// chains. With `pictures`, the pictures (PictureName) count as outputs.
std::vector<std::vector<std::size_t>> ChainEntries(const std::vector<std::string>& files,
                                                   std::string_view savepath, OutputKind outputKind,
                                                   bool pictures = false);

// The chains of ChainEntries that fall into `share`.
std::vector<std::vector<std::size_t>> ShareChains(const std::vector<std::string>& files,
                                                  std::string_view savepath, OutputKind outputKind,
                                                  Share share, bool pictures = false);

// Converts the entries of `share` (all of them by default).
std::vector<BatchResult> ConvertBatch(const std::vector<std::string>& files,
                                      std::string_view savepath, OutputKind outputKind,
                                      unsigned jobs, const BatchDone& done = {}, Share share = {});

}  // namespace rastelo
