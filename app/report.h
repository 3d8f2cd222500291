#pragma once
// The machine-readable record of a batch (rastelo-convert --report): one
// JSON object per line and entry, then one summary line, so that workflow
// tools can check a job without reading its messages.
//
// An entry's line: {"input", "output", "picture" (the first picture written,
// with --bmp, --png or --map) and "pictures" (all it wrote), "kind",
// "samples", "bytes" (of the input), "milliseconds", "status" ("converted",
// "up to date", "failed", "parameter file" (one read with its image), or
// "superseded" when a later entry writes all its files), "error" (null
// unless failed), and "superseded" (the files a later entry writes instead)
// with "superseded by" (that entry) where there are such files}. The
// summary: {"summary": {"entries", "converted", "up to date", "failed",
// "parameter files", "superseded", "share", "milliseconds"}}. A byte of a
// text (a name, an error quoting one) that is
// not part of valid UTF-8 is written as the escape \udcXX, XX the byte, as
// Python's os.fsdecode has it: os.fsencode(json.loads(line)["input"]) gives
// back the name's bytes.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/batch.h"
#include "heightmap/outputfile.h"

namespace rastelo {

// Where a report goes. "-" is the standard output. A name that leads to the
// standard output or error (/dev/stdout), or to anything but a regular file
// (a FIFO, a terminal, /dev/null, the pipe of a shell's >(...)), is written
// to as it is; any other name gets a file that appears only when complete,
// as outputs do, replacing what was there.
class ReportFile {
 public:
  // Opens or creates the report; throws an Error naming it when it cannot.
  explicit ReportFile(const std::string& name);
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  ~ReportFile();

  // Whether the report is a file of its own that replaces the folder entry
  // of its name when complete (see ReportRefusal).
  bool Replaces() const { return file_.has_value(); }

  void Write(std::string_view text);
  // Writes out what is left, and names a file of its own.
  void Commit();

 private:
  void Flush();

  std::string name_;
  std::optional<OutputFile> file_;
  int fd_ = -1;
  bool ownFd_ = false;
  std::string buffer_;
};

// Why a report of its own named `name` may not be written, or empty: it
// would replace the file list, an input of the run or its parameter file
// (by either spelling), a file an option names for the run to read
// (`optionFiles`: option and file, e.g. --reference), or an output or
// picture the run writes (as `work` names them). The folder entries are
// compared as the plan knows them, so that no spelling of a path gets past.
std::string ReportRefusal(const std::string& name, const BatchWork& work,
                          const BatchSettings& settings, const std::string& listName,
                          const std::vector<std::pair<std::string, std::string>>& optionFiles = {});

// "converted", "up to date", "failed" or "superseded".
std::string_view ReportStatus(const BatchResult& result);

// The error of a failed entry as its log line gives it, or empty.
std::string ReportError(const BatchResult& result);

std::string ReportLine(const BatchResult& result);

// `share` is "K/N" for a share of a batch, else empty.
std::string ReportSummary(const std::vector<BatchResult>& results, std::string_view share,
                          double milliseconds);

}  // namespace rastelo
