#pragma once
// A file that appears under its name only when complete, so that a failed or
// interrupted write never destroys an existing good file nor leaves a
// half-written one behind.
//
// On Linux the file is created unnamed in its folder (O_TMPFILE) and linked
// to its name on Commit: whatever ends the program before that, even
// `kill -9`, leaves nothing. Where the file system cannot create unnamed
// files it is written under a short temporary name in the same folder,
// removed on failure and on SIGINT, SIGTERM or SIGHUP. Either way the final
// name may be as long as the file system allows. A file that is replaced
// hands its permission bits on to the new one. A temporary file that a
// killed task left (one between naming its file and the rename over the old
// one, or one of the named fallback) is removed by the next output into that
// folder, once its owner is known to be gone (see temporarynames.h).
//
// A name that is not a regular file (a FIFO, a device such as /dev/null, a
// terminal, /dev/stdout) is written into as it is, never replaced: the
// bytes are kept until Commit (in the file made beside the name, or in
// memory where none can be made there), so that a writer that fails
// half-way sends nothing, and then written in one go; CommitAsNew refuses
// such a name.
// A name that is the program's standard output or error (/dev/stdout
// while the output goes to a file) is written to that stream.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "heightmap/temporarynames.h"

namespace rastelo {

class OutputFile {
 public:
  // Creates the file, still without its name; throws an error naming
  // `fileName` and the system's reason on failure.
  explicit OutputFile(std::string fileName);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Discards the file unless a Commit succeeded.
  ~OutputFile();

  void Write(const void* data, std::size_t count);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // The place of the next `count` bytes (at most kMaxExtend), which count as
  // written: the caller fills them in before any other call on the file. A
  // writer that converts its samples puts them there, in the file's own
  // buffer, instead of into a buffer of its own that Write would copy again.
  static constexpr std::size_t kMaxExtend = std::size_t{1} << 16;
  char* Extend(std::size_t count);
  // Writes `text` over bytes written before, from `offset` on (a header
  // stated once what follows it is known); later writes still append.
  void Overwrite(std::size_t offset, std::string_view text);
  // Forgets everything written: the file is empty again.
  void Restart();
  // Writes out what is buffered and gives the file its name, replacing any
  // file of that name.
  void Commit();
  // As Commit, but never replaces a file: if the name is taken, the file is
  // discarded and an error says so.
  void CommitAsNew();

  const std::string& Name() const { return name_; }

  // Unnamed files are used wherever the file system supports them; tests of
  // the named fallback switch them off for the files created afterwards.
  static void AllowUnnamedFiles(bool allowed);

 private:
  // Writes all `count` bytes to fd_, or throws the write error.
  void WriteAll(const char* bytes, std::size_t count);
  void Flush();
  void Finish(bool replace);
  void LinkUnnamed(bool replace);
  void RenameNamed(bool replace);
  void Discard() noexcept;
  bool OpenExisting();
  bool SendIntoExisting();
  void CreateTemporary();
  void CreateNamed();
  void KeepModeOf(const std::string& replaced);
  void WriteStream();

  std::string name_;
  std::string folder_;
  int fd_ = -1;
  bool ownFd_ = true;  // false for the standard streams
  bool unnamed_ = false;
  bool stream_ = false;  // a name that is not a regular file, written into
  std::string streamBytes_;
  std::string temporaryName_;  // the named fallback only
  std::optional<RegisteredTemporary> registered_;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  std::size_t flushed_ = 0;  // bytes handed to the system, before the buffered ones
};

}  // namespace rastelo
