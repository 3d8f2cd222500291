#pragma once
// Lists of input files for batches too long for a command line: one path per
// line (as `find` or `ls` print them), or separated by NUL bytes (as `find
// -print0` prints them, for names that hold line breaks), read from a file,
// a pipe or the standard input.
//
// A list is read as a stream, one entry at a time, so that its length costs
// no memory of its own and a list that never ends (/dev/zero, an endless
// pipe) is refused or read on without holding it whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rastelo {

// The longest entry a list may hold: the longest path the system takes.
std::size_t MaxListEntryLength();

class FileListReader {
 public:
  // Opens the list `listName`; "-" is the standard input. Throws an Error
  // naming the list when it cannot be opened.
  FileListReader(std::string listName, bool nulSeparated);
  FileListReader(const FileListReader&) = delete;
  FileListReader& operator=(const FileListReader&) = delete;
  ~FileListReader();

  // The next path, or nullopt at the end of the list; the view stays valid
  // until the next call. Empty entries are skipped; in a list of lines one CR
  // before each line end is dropped, so that lists written on Windows work.
  // Relative paths are kept as they are: they name files from the current
  // folder, as on the command line.
  // Throws an Error naming the list when it cannot be read, when an entry is
  // longer than MaxListEntryLength(), and when a list of lines holds a NUL
  // byte (as soon as it arrives): that is a NUL-separated list read as lines,
  // whose names would otherwise run together into one.
  std::optional<std::string_view> Next();

  // How a message names the list: the standard input or the quoted name.
  const std::string& Name() const { return shownName_; }

 private:
  bool Fill();

  std::string listName_;
  std::string shownName_;
  bool nulSeparated_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t offset_ = 0;  // list offset of buffer_[0]
  bool eof_ = false;
};

// The whole list, as FileListReader reads it. A list too long for the
// memory is an Error naming the list, not an abort.
std::vector<std::string> ReadFileList(const std::string& listName, bool nulSeparated);

}  // namespace rastelo
