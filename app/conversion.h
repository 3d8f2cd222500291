#pragma once
// The conversion run: every entry of the file list is read by the reader of
// its extension and written as a WSxM STP file or a text table, beside the
// input or into the output folder. GUI-free; the window and the command line
// inject what they show through hooks.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/messagekind.h"
#include "heightmap/errors.h"
#include "heightmap/filename.h"
#include "processing/level.h"
#include "readers/loadhooks.h"
#include "readers/outputnames.h"
#include "readers/readertable.h"

namespace rastelo {

// The output kind of the "Save as" box: index 0 ("Save as STP") and -1 (a
// typed text that matches no item) mean STP, any other index TXT.
OutputKind OutputKindFromIndex(int saveasIndex);

struct RunHooks {
  std::function<void(std::string_view text)> status;
  std::function<void(int percent)> progress;
  // A modal message box with an OK button.
  std::function<void(std::string_view text, MessageKind kind)> message;
  // Event processing once per entry, and the readers' progress window.
  LoadHooks load;
};

// An error that ended the window's run, naming the file being converted:
// what() is the file name, ": " and the error's own message (AboutFile), so
// the file is named once.
struct EntryError : Error {
  EntryError(std::string file, std::string_view message);

  std::string file;
};

// Why a folder named as an input is refused, with the ways to name its files.
inline constexpr std::string_view kFolderRefusal =
    "a folder, not a file: name the files in it (DIR/*) or list them with --files-from";

struct EntryResult {
  DataKind kind = DataKind::None;
  bool readFailed = false;    // the reader could not read the file at all
  std::string whyNotRead;     // why, when the reader said
  std::string refusal;        // why the entry was refused; nothing was written then
  std::string output;         // the file written; empty when nothing was written
  std::uint64_t samples = 0;  // of the image read
  // The entry is a parameter file (".par", ".sca"): it is read with its
  // image, not converted on its own, and that is no failure.
  bool parameterFile = false;
};

// Guards of a run that outlive one entry.
struct EntryRules {
  // Every input of the run by its identity (FileIdentity), with its name as
  // listed: an entry whose output would replace one of them is refused, so
  // that no input is written over by another entry's output.
  std::map<std::string, std::string> inputs;
  // The command line refuses files of no known kind ("not a file type
  // Rastelo reads") and folders, and notes parameter files as read with
  // their images; the window gives them an empty text table, though never
  // in place of an existing file.
  bool refuseUnknownKinds = false;
  // Whether each entry's output is checked against `inputs` and its own
  // input; off where a plan of the whole list has checked them already.
  bool checkOutputs = true;
  // Levelled outputs (rastelo-convert --level-outputs): an STP output is
  // written as doubles from the heights levelled by these steps, which its
  // header names (StpFacts::levelling); images of counts as read unless
  // levelCounts. Text tables are never levelled: they have no header to say
  // so.
  Levelling level;
  bool levelCounts = false;
};

// The files of a list by their identities, for EntryRules::inputs.
std::map<std::string, std::string> InputIdentities(const std::vector<std::string>& files);

// Reads and writes one entry. Errors of readers and writers are raised (a
// lack of memory as a MemoryError); an entry whose reader could not read the
// file, or that the rules refuse, writes nothing. An entry is also refused
// when its output would be its own input, or when a file of no known kind
// would replace an existing file by its empty text table.
// Without `writeOutput` the file is read but its output is left to a later
// entry that writes the same file (a batch); the result names it all the same.
EntryResult ConvertEntry(const std::string& fileName, std::string_view savepath,
                         OutputKind outputKind, const LoadHooks& hooks = {},
                         const EntryRules& rules = {}, bool writeOutput = true);

// The whole run over a copy of the list, with the status texts, progress
// figures and messages of the main window. An error raised for an entry ends
// the run there and reaches the caller as an EntryError naming the entry's
// file; an unreadable entry is reported with "Cant read file", a refused one
// with its reason, and the run goes on.
void RunConversion(std::vector<std::string> filelist, std::string_view savepath,
                   OutputKind outputKind, const RunHooks& hooks);

}  // namespace rastelo
