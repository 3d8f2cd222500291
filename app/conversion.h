#pragma once
// The conversion run: every entry of the file list is read by the reader of
// its extension and written as a WSxM STP file or a text table, beside the
// input or into the output folder. GUI-free; the window and the command line
// inject what they show through hooks.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "heightmap/filename.h"
#include "readers/loadhooks.h"
#include "readers/readertable.h"

namespace rastelo {

enum class OutputKind { STP, TXT };

// The output kind of the "Save as" box: index 0 ("Save as STP") and -1 (a
// typed text that matches no item) mean STP, any other index TXT.
OutputKind OutputKindFromIndex(int saveasIndex);

enum class MessageIcon { None, Error };

struct RunHooks {
  std::function<void(std::string_view text)> status;
  std::function<void(int percent)> progress;
  // A modal message box with an OK button.
  std::function<void(std::string_view text, std::string_view caption, MessageIcon icon)> message;
  // Event processing once per entry, and the readers' progress window.
  LoadHooks load;
};

struct EntryResult {
  DataKind kind = DataKind::None;
  bool readFailed = false;  // the reader could not read the file at all
  std::string output;       // the file written; empty when nothing was written
};

// Where an entry's output goes, or an empty text when nothing is written for
// it (STP inputs and unknown kinds with "Save as STP").
std::string OutputName(const SplitFileName& split, DataKind kind, std::string_view savepath,
                       OutputKind outputKind);

// Reads and writes one entry. Errors of readers and writers are raised; an
// entry whose reader could not read the file writes nothing.
EntryResult ConvertEntry(const std::string& fileName, std::string_view savepath,
                         OutputKind outputKind, const LoadHooks& hooks = {});

// The whole run over a copy of the list, with the status texts, progress
// figures and messages of the main window. An error raised for an entry ends
// the run there and reaches the caller; an unreadable entry is reported with
// "Cant read file" and the run goes on.
void RunConversion(std::vector<std::string> filelist, std::string_view savepath,
                   OutputKind outputKind, const RunHooks& hooks);

}  // namespace rastelo
