#include "app/plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>

#include "app/filelist.h"
#include "heightmap/errors.h"
#include "heightmap/inputfile.h"
#include "heightmap/outputfile.h"

namespace rastelo {

namespace {

// The offset basis and prime of 64-bit FNV-1a. Both go into the hashes stored in a plan, so
// changing either makes existing plans fail their checks.
constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

// The state goes in and comes out, so a text can be hashed in pieces: Fnv("b", Fnv("a", s)) equals
// Fnv("ab", s). FolderState relies on this to keep the state of a folder and let EntryKey finish
// it with each name.
std::uint64_t Fnv(std::string_view bytes, std::uint64_t state) {
  for (unsigned char c : bytes) state = (state ^ c) * kFnvPrime;
  return state;
}

// splitmix64's finaliser: every bit of the state reaches every bit.
std::uint64_t Mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Pads to 16 digits, so 255 gives 00000000000000ff; the buffer holds these and the closing NUL.
// Hashes are stored in the summary as such text and compared as text.
std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

constexpr const char* kSummaryName = "plan.json";
constexpr const char* kShareMagic = "rastelo share 2\n";
constexpr int kPlanVersion = 2;
// More kinds of picture than any run draws (--bmp, --png, --map).
constexpr std::uint64_t kMaxPictureKinds = 16;

// What a key of an entry stands for.
enum KeyFlags : std::uint32_t {
  // These are bits, as one key may play several parts: an output both joins the writers of its
  // name and is checked against the inputs.
  kJoins = 1,           // entries with equal keys of this kind form one chain
  kInputEntry = 2,      // the folder entry of the file an entry reads
  kOutputIdentity = 4,  // the folder entry an entry's output replaces
  kPicture = 8,         // the key is the picture's, not the output's
};

// One claim of an entry on a file or a name. An entry adds several keys; Finish sorts them so that
// equal hashes lie side by side. Names are compared by hash alone, the texts are not kept here.
struct Key {
  std::uint64_t hash;
  std::uint32_t entry;
  std::uint32_t flags;
};

// The folder of a path as spelt (up to its last separator) and its name.
std::pair<std::string_view, std::string_view> FolderAndName(std::string_view path) {
  // "a/b.plt" gives "a/" and "b.plt"; "b.plt" gives an empty folder. The separator stays with the
  // folder so that "/b.plt", in the root, is told apart from a name in the current folder. Both
  // views point into the caller's path.
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {{}, path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Pads the number to the width of n, so names sort in share order: 3 of 12 is "share-03". The min
// keeps the subtraction from wrapping if k has more digits than n. IsPlanFile knows these files by
// the same prefix.
std::string ShareFileName(unsigned k, unsigned n) {
  const std::size_t width = std::to_string(n).size();
  std::string number = std::to_string(k);
  return "share-" + std::string(width - std::min(width, number.size()), '0') + number;
}

std::string Quoted(std::string_view text) {
  return '"' + Printable(text) + '"';
}

std::string CurrentFolder() {
  std::error_code error;
  const auto folder = std::filesystem::current_path(error);
  return error ? std::string() : folder.string();
}

// A file of the plan folder, whole, or an Error saying why not.
std::string ReadPlanFile(const std::string& name, const std::string& what) {
  std::string whyNot;
  auto file = InputFile::TryOpen(name, &whyNot);
  if (!file) throw Error(Quoted(name) + ": cannot read " + what + ": " + whyNot);
  std::string bytes(file->Size(), '\0');
  file->ReadExact(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

// The seed changes the starting state, so different seeds give unrelated hashes of one text. Mix
// comes last, as FNV alone spreads the final bytes poorly into the high bits.
std::uint64_t Hash64(std::string_view bytes, std::uint64_t seed) {
  return Mix(Fnv(bytes, kFnvBasis ^ seed));
}

void PathList::Add(std::string_view path) {
  // The length has to fit the low 20 bits of a reference, so paths of 1048576 bytes or more are
  // refused.
  if (path.size() >= (std::size_t{1} << 20)) throw Error("a path of the list is too long");
  // A path is kept whole within one block; when it does not fit, the rest of the current block
  // stays unused. Blocks do not move as the list grows, so views handed out by operator[] remain
  // valid after later calls of Add.
  if (used_ + path.size() > kBlockBytes || blocks_.empty()) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    used_ = 0;
  }
  std::memcpy(blocks_.back().get() + used_, path.data(), path.size());
  // Packs block number, offset and length into one word: block 2, offset 100 and length 12 become
  // 2 << 40 | 100 << 20 | 12. The block number has the upper 24 bits. operator[] takes the word
  // apart with the same shifts, so change both together.
  refs_.push_back(std::uint64_t(blocks_.size() - 1) << 40 | std::uint64_t(used_) << 20 |
                  path.size());
  used_ += path.size();
}

std::string_view PathList::operator[](std::size_t i) const {
  // The index is not checked; it must be below size().
  const std::uint64_t ref = refs_[i];
  return {blocks_[ref >> 40].get() + ((ref >> 20) & 0xfffff), ref & 0xfffff};
}

void HashEntry(ListIdentity& identity, std::string_view entry) {
  // The first entry starts from the basis, whatever the hash field held before. The result depends
  // on the order of the entries.
  identity.hash = Fnv(entry, identity.entries == 0 ? kFnvBasis : identity.hash);
  // The NUL byte ends the entry, so that "ab", "c" and "a", "bc" hash differently; a path cannot
  // contain one. The length is given because a view made from the bare literal would be empty.
  identity.hash = Fnv(std::string_view("\0", 1), identity.hash);
  ++identity.entries;
}

std::string ListFileStamp(const std::string& listName) {
  struct stat status;
  if (listName.empty() || listName == "-" || ::stat(listName.c_str(), &status) != 0 ||
      !S_ISREG(status.st_mode))
    return {};
  // No device number: a network file system has another one on every node
  // that mounts it, which would make every task read the whole list. The
  // change time, which no one can set back, catches a list rewritten in place
  // whose modification time was set back (cp -p, touch -r).
  auto time = [](const struct timespec& at) {
    return std::to_string(at.tv_sec) + "." + std::to_string(at.tv_nsec);
  };
  return std::to_string(status.st_ino) + ":" + std::to_string(status.st_size) + ":" +
         time(status.st_mtim) + ":" + time(status.st_ctim);
}

// The hash state of "entry " + the folder resolved through every link +
// "/", after which an entry's name completes the key of its folder entry.
std::uint64_t FolderEntryKeys::FolderState(std::string_view spelt) {
  if (spelt == lastFolder_) return lastFolderState_;
  auto it = folders_.find(std::string(spelt));
  if (it == folders_.end()) {
    std::string absolute(spelt);
    if (!spelt.starts_with('/')) {
      if (!haveCurrentFolder_) {
        currentFolder_ = CurrentFolder();
        haveCurrentFolder_ = true;
      }
      absolute = currentFolder_ + "/" + absolute;
    }
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error) resolved = std::filesystem::path(absolute).lexically_normal();
    std::string text = resolved.string();
    while (text.size() > 1 && text.ends_with('/')) text.pop_back();
    it = folders_.emplace(std::string(spelt), Fnv(text + "/", Fnv("entry ", kFnvBasis))).first;
  }
  lastFolder_ = spelt;
  lastFolderState_ = it->second;
  return it->second;
}

std::uint64_t FolderEntryKeys::operator()(std::string_view path) {
  const auto [folder, name] = FolderAndName(path);
  return Mix(Fnv(name, FolderState(folder)));
}

struct Plan::Data {
  BatchSettings settings;
  PathList paths;
  // Filled by Add and emptied by Finish.
  std::vector<Key> keys;
  std::vector<std::uint64_t> sizes;
  // One per entry; 0 stands for an entry without an output.
  std::vector<std::uint64_t> outputKeys;
  // The keys of every entry's pictures, one per picture suffix (0 for an
  // entry of no known kind), entry after entry.
  std::vector<std::uint64_t> pictureKeys;

  FolderEntryKeys entryKeys;

  // After Finish.
  unsigned shares = 1;
  // Entry to chain number, both counted from 0. shareOfChain then leads from the chain to its
  // share, also counted from 0, while Share and the file names count shares from 1.
  std::vector<std::uint32_t> chainOf;
  std::size_t chains = 0;
  std::vector<unsigned> shareOfChain;
  std::vector<std::uint32_t> byShare;                // entries grouped by share, in list order
  std::vector<std::size_t> shareStart;               // where each share begins in byShare
  std::map<std::uint32_t, std::uint32_t> refusedBy;  // entry -> the input it would replace
  std::map<std::uint32_t, std::uint32_t> pictureRefusedBy;  // the same for pictures

  std::uint64_t EntryKey(std::string_view path) { return entryKeys(path); }

  // Device and inode number name a file however it is reached, so hard links and symbolic links to
  // one file get equal keys. The "inode " prefix keeps these apart from the "entry " keys, which
  // are sorted in the same vector.
  static std::uint64_t InodeKey(const struct stat& status) {
    std::uint64_t state = Fnv("inode ", kFnvBasis);
    state =
        Fnv(std::string_view(reinterpret_cast<const char*>(&status.st_dev), sizeof status.st_dev),
            state);
    return Mix(
        Fnv(std::string_view(reinterpret_cast<const char*>(&status.st_ino), sizeof status.st_ino),
            state));
  }

  // The key of a file that an entry writes: its folder entry, which joins
  // the writers of one name and must not be the folder entry of an input.
  // An output is renamed into place, so it replaces that entry and nothing
  // else: a link found there is replaced, not followed.
  std::uint64_t AddOutput(const std::string& name, std::uint32_t entry, std::uint32_t kind) {
    const std::uint64_t key = EntryKey(name);
    keys.push_back({key, entry, kJoins | kOutputIdentity | kind});
    return key;
  }

  std::string OutputOf(std::size_t entry) const {
    const SplitFileName split = SplitName(paths[entry]);
    const ReaderEntry* reader = FindReaderOf(std::string(paths[entry]));
    return OutputName(split, reader ? reader->kind : DataKind::None, settings.savepath,
                      settings.outputKind);
  }

  std::string Refusal(const std::map<std::uint32_t, std::uint32_t>& refused, std::uint32_t entry,
                      bool picture) const {
    auto it = refused.find(entry);
    if (it == refused.end()) return {};
    const std::string what = picture ? "picture" : "output";
    if (it->second == entry) return "the " + what + " would replace the input file itself";
    std::string name = OutputOf(entry);
    if (picture) {
      // Of the entry's pictures, the one named as the input (in its folder
      // or another one: a picture named as it joined its entry).
      const auto names = WrittenPictures(
          PictureNames(std::string(paths[entry]), settings.savepath, settings.pictureSuffixes));
      const auto input = std::filesystem::path(std::string(paths[it->second])).filename();
      name = names.empty() ? "" : names.front();
      for (const std::string& candidate : names)
        if (std::filesystem::path(candidate).filename() == input) name = candidate;
    }
    return "the " + what + " \"" + Printable(name) + "\" would replace the input \"" +
           Printable(paths[it->second]) + "\" of this run";
  }
};

Plan::Plan(BatchSettings settings) : data_(std::make_unique<Data>()) {
  data_->settings = std::move(settings);
}
Plan::~Plan() = default;
Plan::Plan(Plan&&) noexcept = default;
Plan& Plan::operator=(Plan&&) noexcept = default;

std::size_t Plan::size() const {
  return data_->paths.size();
}
unsigned Plan::Shares() const {
  return data_->shares;
}
std::size_t Plan::Chains() const {
  return data_->chains;
}
const BatchSettings& Plan::Settings() const {
  return data_->settings;
}

void Plan::Add(std::string_view path) {
  Data& d = *data_;
  if (d.paths.size() >= (std::size_t{1} << 30)) throw Error("the list holds too many files");
  const auto entry = static_cast<std::uint32_t>(d.paths.size());
  d.paths.Add(path);
  const std::string file(path);
  // One call per input: what it is, how large, and whether its name is a
  // link, whose target is then the file that no output may replace.
  struct stat status;
  std::uint64_t entryKey = d.EntryKey(path);
  bool exists = ::lstat(file.c_str(), &status) == 0;
  if (exists && S_ISLNK(status.st_mode)) {
    std::error_code error;
    const auto target = std::filesystem::canonical(file, error);
    if (!error) entryKey = d.EntryKey(target.string());
    exists = ::stat(file.c_str(), &status) == 0;
  }
  if (exists) {
    d.keys.push_back({Data::InodeKey(status), entry, kJoins});
    d.keys.push_back({entryKey, entry, kInputEntry});
    d.sizes.push_back(S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0);
  } else {
    d.keys.push_back({entryKey, entry, kJoins | kInputEntry});
    d.sizes.push_back(0);
  }
  const std::string output = d.OutputOf(entry);
  d.outputKeys.push_back(output.empty() ? 0 : d.AddOutput(output, entry, 0));
  if (!d.settings.pictureSuffixes.empty()) {
    // Every picture joins the writers of its name and may replace no input.
    // Each keeps its own key, as two entries may share some of their
    // pictures and not others (a.plt's map and a.map.plt's PNG are both
    // a.map.png).
    for (const std::string& suffix : d.settings.pictureSuffixes) {
      const std::string picture = PictureName(file, d.settings.savepath, suffix);
      d.pictureKeys.push_back(picture.empty() ? 0 : d.AddOutput(picture, entry, kPicture));
    }
  }
}

void Plan::Finish(unsigned shares) {
  Data& d = *data_;
  const std::size_t count = d.paths.size();
  std::vector<std::uint32_t> parent(count);
  std::iota(parent.begin(), parent.end(), 0u);
  auto root = [&](std::uint32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::sort(d.keys.begin(), d.keys.end(), [](const Key& a, const Key& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.entry < b.entry;
  });
  for (std::size_t begin = 0, end; begin < d.keys.size(); begin = end) {
    end = begin;
    std::optional<std::uint32_t> joined, input;
    for (; end < d.keys.size() && d.keys[end].hash == d.keys[begin].hash; ++end) {
      const Key& key = d.keys[end];
      if (key.flags & kJoins) {
        if (!joined) joined = key.entry;
        const auto a = root(*joined), b = root(key.entry);
        // The smaller root stays, so that a chain is known by its first entry.
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
      if ((key.flags & kInputEntry) && !input) input = key.entry;
    }
    if (!input) continue;
    for (std::size_t k = begin; k < end; ++k) {
      const Key& key = d.keys[k];
      if (!(key.flags & kOutputIdentity)) continue;
      // The entry's own input is the one named, if it is this file.
      std::uint32_t replaced = *input;
      for (std::size_t j = begin; j < end; ++j)
        if ((d.keys[j].flags & kInputEntry) && d.keys[j].entry == key.entry) replaced = key.entry;
      auto& refused = key.flags & kPicture ? d.pictureRefusedBy : d.refusedBy;
      refused.emplace(key.entry, replaced);
    }
  }
  d.keys = {};

  // Chains numbered in the order of their first entry; a root is the
  // smallest entry of its chain.
  d.chainOf.assign(count, 0);
  std::vector<std::uint64_t> weights;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t r = root(i);
    if (r == i) {
      d.chainOf[i] = static_cast<std::uint32_t>(weights.size());
      weights.push_back(0);
    } else {
      d.chainOf[i] = d.chainOf[r];
    }
    weights[d.chainOf[i]] += EntryWeight(d.sizes[i]);
  }
  parent = {};
  d.chains = weights.size();
  d.shares = std::max(shares, 1u);
  d.shareOfChain = AssignShares(weights, d.shares);

  // Entries grouped by share, in list order within each.
  const std::size_t used = std::min<std::size_t>(d.shares, d.chains);
  d.shareStart.assign(used + 1, 0);
  for (std::uint32_t i = 0; i < count; ++i) ++d.shareStart[d.shareOfChain[d.chainOf[i]] + 1];
  std::partial_sum(d.shareStart.begin(), d.shareStart.end(), d.shareStart.begin());
  d.byShare.resize(count);
  std::vector<std::size_t> next(d.shareStart.begin(), d.shareStart.end() - 1);
  for (std::uint32_t i = 0; i < count; ++i) d.byShare[next[d.shareOfChain[d.chainOf[i]]]++] = i;
}

BatchWork Plan::Share(unsigned k) const {
  const Data& d = *data_;
  BatchWork work;
  if (k < 1 || k >= d.shareStart.size()) return work;
  std::map<std::uint32_t, std::size_t> localChain;
  for (std::size_t p = d.shareStart[k - 1]; p < d.shareStart[k]; ++p) {
    const std::uint32_t entry = d.byShare[p];
    const std::size_t position = work.files.size();
    work.files.emplace_back(d.paths[entry]);
    work.indices.push_back(entry);
    work.bytes.push_back(d.sizes[entry]);
    work.refusals.push_back(d.Refusal(d.refusedBy, entry, false));
    work.pictureRefusals.push_back(d.Refusal(d.pictureRefusedBy, entry, true));
    work.outputKeys.push_back(d.outputKeys[entry]);
    const std::size_t pictures = d.settings.pictureSuffixes.size();
    const auto keys = d.pictureKeys.begin() + static_cast<std::ptrdiff_t>(entry * pictures);
    work.pictureKeys.emplace_back(keys, keys + static_cast<std::ptrdiff_t>(pictures));
    auto [it, inserted] = localChain.emplace(d.chainOf[entry], work.chains.size());
    if (inserted) work.chains.emplace_back();
    work.chains[it->second].push_back(position);
  }
  return work;
}

namespace {

// One entry of a share file: a line of numbers (the last ones the keys of
// its pictures, as many as the fifth says), then the texts whose lengths it
// gives, then a line end.
void AppendRecord(std::string& out, const BatchWork& work, std::size_t p, std::uint32_t chain) {
  out += std::to_string(work.indices[p]) + ' ' + std::to_string(chain) + ' ' +
         std::to_string(work.bytes[p]) + ' ' + Hex(work.outputKeys[p]) + ' ' +
         std::to_string(work.pictureKeys[p].size()) + ' ' + std::to_string(work.files[p].size()) +
         ' ' + std::to_string(work.refusals[p].size()) + ' ' +
         std::to_string(work.pictureRefusals[p].size());
  for (const std::uint64_t key : work.pictureKeys[p]) out += ' ' + Hex(key);
  out += '\n';
  out += work.files[p];
  out += work.refusals[p];
  out += work.pictureRefusals[p];
  out += '\n';
}

// Reads the share file written by AppendRecord into `work`; false when it is
// not one.
bool ParseShare(std::string_view bytes, BatchWork& work) {
  if (!bytes.starts_with(kShareMagic)) return false;
  bytes.remove_prefix(std::strlen(kShareMagic));
  std::map<std::uint64_t, std::size_t> localChain;
  while (!bytes.empty()) {
    const auto lineEnd = bytes.find('\n');
    if (lineEnd == std::string_view::npos) return false;
    std::uint64_t numbers[8];
    const char* at = bytes.data();
    const char* end = bytes.data() + lineEnd;
    // A number, then a blank or, for the last one of the line, its end.
    auto number = [&](std::uint64_t& value, int base, bool last) {
      auto [stop, error] = std::from_chars(at, end, value, base);
      if (error != std::errc() || (last ? stop != end : stop == end || *stop != ' ')) return false;
      at = stop + 1;
      return true;
    };
    for (int i = 0; i < 8; ++i)
      if (!number(numbers[i], i == 3 ? 16 : 10, i == 7 && numbers[4] == 0)) return false;
    if (numbers[4] > kMaxPictureKinds) return false;
    std::vector<std::uint64_t> pictureKeys(numbers[4]);
    for (std::size_t k = 0; k < pictureKeys.size(); ++k)
      if (!number(pictureKeys[k], 16, k + 1 == pictureKeys.size())) return false;
    bytes.remove_prefix(lineEnd + 1);
    const std::uint64_t texts = numbers[5] + numbers[6] + numbers[7];
    if (numbers[5] > bytes.size() || numbers[6] > bytes.size() || numbers[7] > bytes.size() ||
        texts + 1 > bytes.size() || bytes[texts] != '\n')
      return false;
    const std::size_t position = work.files.size();
    work.indices.push_back(numbers[0]);
    work.bytes.push_back(numbers[2]);
    work.outputKeys.push_back(numbers[3]);
    work.pictureKeys.push_back(std::move(pictureKeys));
    work.files.emplace_back(bytes.substr(0, numbers[5]));
    work.refusals.emplace_back(bytes.substr(numbers[5], numbers[6]));
    work.pictureRefusals.emplace_back(bytes.substr(numbers[5] + numbers[6], numbers[7]));
    bytes.remove_prefix(texts + 1);
    auto [it, inserted] = localChain.emplace(numbers[1], work.chains.size());
    if (inserted) work.chains.emplace_back();
    work.chains[it->second].push_back(position);
  }
  return true;
}

// The pictures a run draws and their options, as one text.
std::string PictureOptionsText(const BatchSettings& settings) {
  std::string text;
  for (const std::string& suffix : settings.pictureSuffixes) text += suffix + " ";
  return text + settings.pictureOptions;
}

// The options that ask for the pictures of a PictureOptionsText, as the user
// gave them: ".map.png" is --map.
std::string PictureFlags(std::string_view text) {
  constexpr std::pair<std::string_view, std::string_view> kFlags[] = {
      {kBmpSuffix, "--bmp"}, {kPngSuffix, "--png"}, {kMapSuffix, "--map"}};
  std::string flags;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(' '), text.size());
    for (const auto& [suffix, flag] : kFlags)
      if (text.substr(0, end) == suffix) flags += (flags.empty() ? "" : ", ") + std::string(flag);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return flags.empty() ? "pictures" : flags;
}

// What decides the outputs' samples beside OutputKind (--level-outputs and
// its steps), as the options read; empty: the samples as read.
std::string OutputOptionsText(const BatchSettings& settings) {
  if (!settings.levelOutputs) return {};
  return " --level-outputs " + LevellingText(*settings.levelOutputs) +
         (settings.levelCounts ? " --level-counts" : "");
}

// The settings a plan records, as its summary's "options".
nlohmann::json OptionsJson(const BatchSettings& settings) {
  const bool pictures = !settings.pictureSuffixes.empty();
  nlohmann::json json = {{"output", Printable(settings.savepath)},
                         {"output hash", Hex(Hash64(settings.savepath))},
                         {"txt", settings.outputKind == OutputKind::TXT},
                         {"bmp", pictures},
                         {"view size", pictures ? settings.viewSize : ""},
                         {"pictures", pictures ? PictureOptionsText(settings) : ""}};
  // Only where given, so that plans made before levelled outputs still fit.
  if (const std::string outputs = OutputOptionsText(settings); !outputs.empty())
    json["outputs"] = outputs;
  return json;
}

void CommitFile(const std::string& name, const std::string& bytes) {
  OutputFile file(name);
  file.Write(bytes);
  file.Commit();
}

// A file that WritePlan writes: plan.json or share- and a number, and a
// file, not a folder or a link.
bool IsPlanFile(const std::filesystem::directory_entry& item) {
  const std::string name = item.path().filename().string();
  const std::string_view number =
      std::string_view(name).substr(std::min<std::size_t>(6, name.size()));
  const bool share =
      name.starts_with("share-") && !number.empty() &&
      std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
  std::error_code error;
  return (name == kSummaryName || share) &&
         item.symlink_status(error).type() == std::filesystem::file_type::regular;
}

}  // namespace

void WritePlan(const Plan& plan, const std::string& folder, const ListIdentity& list) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder, error))
    throw Error(Quoted(folder) + ": cannot make the plan folder" +
                (error ? ": " + error.message() : std::string(": it is not a folder")));
  std::vector<std::string> old;
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    if (!IsPlanFile(item))
      throw Error(Quoted(folder) + " holds files of its own (" +
                  Quoted(item.path().filename().string()) +
                  "); give an empty or new folder for the plan");
    old.push_back(item.path().string());
  }
  if (error) throw Error(Quoted(folder) + ": cannot read the plan folder: " + error.message());
  // No task may take the old summary for the new shares meanwhile.
  std::filesystem::remove(std::filesystem::path(folder) / kSummaryName, error);

  const unsigned n = plan.Shares();
  const BatchSettings& settings = plan.Settings();
  const std::string here = CurrentFolder();
  bool relative = !settings.savepath.empty() && !settings.savepath.starts_with('/');
  relative = relative ||
             (!list.listName.empty() && list.listName != "-" && !list.listName.starts_with('/'));
  nlohmann::json shareFiles = nlohmann::json::array();
  std::size_t largest = 0;
  for (unsigned k = 1; k <= n; ++k) {
    const BatchWork work = plan.Share(k);
    std::string bytes = kShareMagic;
    // Records in list order, each with its chain's number in the share.
    std::vector<std::uint32_t> chainOfPosition(work.files.size());
    for (std::size_t c = 0; c < work.chains.size(); ++c)
      for (std::size_t p : work.chains[c]) chainOfPosition[p] = static_cast<std::uint32_t>(c);
    std::uint64_t weight = 0;
    for (std::size_t p = 0; p < work.files.size(); ++p) {
      relative = relative || !work.files[p].starts_with('/');
      AppendRecord(bytes, work, p, chainOfPosition[p]);
      weight += work.bytes[p];
    }
    const std::string name = ShareFileName(k, n);
    CommitFile((std::filesystem::path(folder) / name).string(), bytes);
    std::erase(old, (std::filesystem::path(folder) / name).string());
    largest = std::max(largest, work.files.size());
    shareFiles.push_back({{"file", name},
                          {"entries", work.files.size()},
                          {"bytes", weight},
                          {"hash", Hex(Hash64(bytes))}});
  }
  for (const auto& stale : old) std::filesystem::remove(stale, error);

  nlohmann::json summary = {
      {"rastelo plan", kPlanVersion},
      {"shares", n},
      {"entries", list.entries},
      {"chains", plan.Chains()},
      {"largest share", largest},
      {"folder", Printable(here)},
      {"folder hash", Hex(Hash64(here))},
      {"relative names", relative},
      {"list",
       {{"file", Printable(list.listName)},
        {"file hash", Hex(Hash64(list.listName))},
        {"nul separated", list.nulSeparated},
        {"entries", list.entries},
        {"hash", Hex(list.hash)},
        {"stamp", list.fileStamp},
        {"arguments", list.arguments},
        {"arguments hash", Hex(list.argumentsHash)}}},
      {"options", OptionsJson(settings)},
      {"share files", shareFiles},
  };
  CommitFile((std::filesystem::path(folder) / kSummaryName).string(),
             summary.dump(1, '\t', false, nlohmann::json::error_handler_t::replace) + "\n");
}

namespace {

// The texts of a plan that cannot be used: `plan` is its folder, quoted.
Error PlanDamaged(const std::string& plan, const std::string& what) {
  return Error("the plan " + plan + " is damaged (" + what + "); make it again with --plan");
}

Error PlanDiffers(const std::string& plan, const std::string& what) {
  return Error("the plan " + plan + " was made " + what +
               "; make the plan again, or give the tasks what the plan was made with");
}

// The plan's summary, parsed, after checking that it is one of this version.
nlohmann::json ReadSummary(const PlanRequest& request, const std::string& plan) {
  const std::string summaryName = (std::filesystem::path(request.folder) / kSummaryName).string();
  std::string whyNot;
  if (!InputFile::TryOpen(summaryName, &whyNot))
    throw Error(plan + " holds no plan (" + kSummaryName + ": " + whyNot +
                "); make it first with --plan " + Printable(request.folder) + " --shares " +
                std::to_string(request.n) + " and the same list and options");
  nlohmann::json summary =
      nlohmann::json::parse(ReadPlanFile(summaryName, "the plan"), nullptr, false);
  // The version is compared as a number only when it is one: a plan whose
  // "rastelo plan" holds a text is damaged, not a JSON type error.
  const auto version = summary.is_object() ? summary.find("rastelo plan") : summary.end();
  if (summary.is_discarded() || !summary.is_object() || version == summary.end() ||
      !version->is_number_integer() || version->get<long long>() != kPlanVersion)
    throw PlanDamaged(plan, std::string(kSummaryName) + " is not a plan summary of this version");
  return summary;
}

// The plan's number of shares, which must be the task's.
unsigned CheckShares(const nlohmann::json& summary, unsigned n, const std::string& plan) {
  const unsigned shares = summary.at("shares").get<unsigned>();
  if (shares != n)
    throw PlanDiffers(plan, "for " + std::to_string(shares) + " shares, not " + std::to_string(n));
  return shares;
}

// A plan of relative names is used in the folder it was made in.
void CheckFolder(const nlohmann::json& summary, const std::string& plan) {
  if (!summary.at("relative names").get<bool>()) return;
  const std::string here = CurrentFolder();
  if (Hex(Hash64(here)) != summary.at("folder hash").get<std::string>())
    throw PlanDiffers(plan, "in the folder \"" + summary.at("folder").get<std::string>() +
                                "\", where its relative names are found, not in " + Quoted(here) +
                                " (cd there first)");
}

// The plan's options (the summary's "options") are the task's.
void CheckOptions(const nlohmann::json& options, const BatchSettings& task,
                  const std::string& plan) {
  const nlohmann::json given = OptionsJson(task);
  if (options.at("output hash") != given.at("output hash"))
    throw PlanDiffers(plan, "with the output folder \"" + options.at("output").get<std::string>() +
                                "\", not " + Quoted(task.savepath));
  if (options.at("txt") != given.at("txt"))
    throw PlanDiffers(plan, options.at("txt").get<bool>() ? "with --txt" : "without --txt");
  // Named as the options that ask for them: the plan's, or the task's.
  if (options.at("bmp") != given.at("bmp"))
    throw PlanDiffers(plan,
                      options.at("bmp").get<bool>()
                          ? "with " + PictureFlags(options.value("pictures", ""))
                          : "without " + PictureFlags(given.at("pictures").get<std::string>()));
  if (options.at("view size") != given.at("view size"))
    throw PlanDiffers(plan, "with --view-size " + options.at("view size").get<std::string>() +
                                ", not " + given.at("view size").get<std::string>());
  if (options.value("pictures", "") != given.at("pictures"))
    throw PlanDiffers(plan, "with the pictures \"" + options.value("pictures", "") + "\", not \"" +
                                given.at("pictures").get<std::string>() + "\"");
  const std::string outputs = options.value("outputs", ""), asked = given.value("outputs", "");
  if (outputs != asked)
    throw PlanDiffers(plan, outputs.empty()
                                ? "without --level-outputs"
                                : "with" + outputs + (asked.empty() ? "" : ", not" + asked));
}

// The plan's list (the summary's "list") is the task's file, read the same
// way.
void CheckListFile(const nlohmann::json& list, const PlanRequest& request,
                   const std::string& plan) {
  if (list.at("file hash").get<std::string>() != Hex(Hash64(request.listName)))
    throw PlanDiffers(plan,
                      list.at("file").get<std::string>().empty()
                          ? "without --files-from"
                          : "from the list \"" + list.at("file").get<std::string>() + "\", not " +
                                (request.listName.empty() ? std::string("without --files-from")
                                                          : Quoted(request.listName)));
  if (list.at("nul separated").get<bool>() != request.nulSeparated)
    throw PlanDiffers(plan, list.at("nul separated").get<bool>() ? "with -0" : "without -0");
}

// The task's FILE arguments, hashed, which the stamp of the list does not
// cover: checked against the plan's where the plan recorded them (plans made
// before they were recorded are checked with the whole list).
ListIdentity CheckArguments(const nlohmann::json& list, const std::vector<std::string>& files,
                            const std::string& plan) {
  ListIdentity identity;
  for (const auto& file : files) HashEntry(identity, file);
  if (list.contains("arguments")) {
    const auto arguments = list.at("arguments").get<std::uint64_t>();
    if (arguments != identity.entries)
      throw PlanDiffers(plan, "with " + std::to_string(arguments) + " FILE arguments, not " +
                                  std::to_string(identity.entries));
    if (arguments > 0 && list.at("arguments hash").get<std::string>() != Hex(identity.hash))
      throw PlanDiffers(
          plan, "with other FILE arguments, though as many (" + std::to_string(arguments) + ")");
  }
  return identity;
}

// The entries of the FILE arguments (`identity`) and then of the list are
// the `planned` ones the plan was made from; the list is read only when its
// stamp may have changed or the plan cannot tell.
void CheckEntries(const nlohmann::json& list, const PlanRequest& request, ListIdentity identity,
                  std::uint64_t planned, const std::string& plan) {
  const std::string stamp = list.at("stamp").get<std::string>();
  if (list.contains("arguments") && !stamp.empty() && stamp == ListFileStamp(request.listName))
    return;
  if (!request.listName.empty()) {
    FileListReader reader(request.listName, request.nulSeparated);
    while (auto entry = reader.Next()) HashEntry(identity, *entry);
  }
  if (identity.entries != planned)
    throw PlanDiffers(plan, "from other files: " + std::to_string(planned) + " entries then, " +
                                std::to_string(identity.entries) + " now (the list changed)");
  if (Hex(identity.hash) != list.at("hash").get<std::string>())
    throw PlanDiffers(plan, "from other files: the list holds other names now, though as many (" +
                                std::to_string(planned) + ")");
}

// The list is the plan's: the same file, and the same entries in it.
// Returns the number of entries the plan was made from.
std::uint64_t CheckList(const nlohmann::json& list, const PlanRequest& request,
                        const std::string& plan) {
  const auto planned = list.at("entries").get<std::uint64_t>();
  CheckListFile(list, request, plan);
  CheckEntries(list, request, CheckArguments(list, request.files, plan), planned, plan);
  return planned;
}

// Share k of the plan (the summary's "share files" of `shares`), as it was
// written.
BatchWork ReadShare(const nlohmann::json& files, unsigned shares, const PlanRequest& request,
                    const std::string& plan) {
  if (files.size() != shares)
    throw PlanDamaged(plan, "it lists " + std::to_string(files.size()) + " share files for " +
                                std::to_string(shares) + " shares");
  const nlohmann::json& file = files.at(request.k - 1);
  const std::string shareName =
      (std::filesystem::path(request.folder) / file.at("file").get<std::string>()).string();
  const std::string bytes = ReadPlanFile(shareName, "the share file of the plan");
  BatchWork work;
  if (Hex(Hash64(bytes)) != file.at("hash").get<std::string>() || !ParseShare(bytes, work) ||
      work.files.size() != file.at("entries").get<std::size_t>())
    throw Error("the plan " + plan +
                " was changed after it was made: " + Quoted(file.at("file").get<std::string>()) +
                " is not the share file it wrote; make the plan again with --plan");
  return work;
}

}  // namespace

BatchWork ReadPlanShare(const PlanRequest& request, std::uint64_t* listEntries) {
  const std::string plan = Quoted(request.folder);
  const nlohmann::json summary = ReadSummary(request, plan);
  try {
    const unsigned shares = CheckShares(summary, request.n, plan);
    CheckFolder(summary, plan);
    CheckOptions(summary.at("options"), request.settings, plan);
    const std::uint64_t planned = CheckList(summary.at("list"), request, plan);
    if (listEntries) *listEntries = planned;
    return ReadShare(summary.at("share files"), shares, request, plan);
  } catch (const nlohmann::json::exception& error) {
    throw PlanDamaged(plan, std::string(kSummaryName) + ": " + error.what());
  }
}

namespace {

std::vector<std::vector<std::size_t>> ListedChains(const BatchWork& work) {
  std::vector<std::vector<std::size_t>> chains;
  for (const auto& chain : work.chains) {
    chains.emplace_back();
    for (std::size_t p : chain) chains.back().push_back(work.indices[p]);
  }
  return chains;
}

}  // namespace

std::vector<std::vector<std::size_t>> ChainEntries(const std::vector<std::string>& files,
                                                   std::string_view savepath, OutputKind outputKind,
                                                   bool pictures) {
  return ShareChains(files, savepath, outputKind, Share{}, pictures);
}

std::vector<std::vector<std::size_t>> ShareChains(const std::vector<std::string>& files,
                                                  std::string_view savepath, OutputKind outputKind,
                                                  Share share, bool pictures) {
  BatchSettings settings{.savepath = std::string(savepath), .outputKind = outputKind};
  if (pictures) settings.pictureSuffixes = {std::string(kBmpSuffix)};
  Plan plan(std::move(settings));
  for (const auto& file : files) plan.Add(file);
  plan.Finish(share.n);
  return ListedChains(plan.Share(share.k));
}

std::vector<BatchResult> ConvertBatch(const std::vector<std::string>& files,
                                      std::string_view savepath, OutputKind outputKind,
                                      unsigned jobs, const BatchDone& done, Share share) {
  const BatchSettings settings{
      .savepath = std::string(savepath), .outputKind = outputKind, .jobs = jobs};
  Plan plan(settings);
  for (const auto& file : files) plan.Add(file);
  plan.Finish(share.n);
  return RunBatch(plan.Share(share.k), settings, done);
}

}  // namespace rastelo
