#include "heightmap/outputfile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "heightmap/errors.h"

namespace rastelo {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

std::atomic<bool> unnamedAllowed{true};

std::string Reason(int error) {
  return std::strerror(error);
}

// The folder a file is created in: the text up to its last "/".
std::string FolderOf(const std::string& fileName) {
  const auto slash = fileName.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return fileName.substr(0, slash);
}

// Attempts at a fresh temporary name before giving up: a taken name is a
// collision of 64 random bits, or the fault of a test.
constexpr int kNameAttempts = 64;

// rename() that fails with EEXIST instead of replacing. Falls back to link
// and unlink on file systems without RENAME_NOREPLACE.
int RenameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

// The file that a rename replaces, kept open across the rename. The system
// frees a file's blocks when its last reference goes; within the rename that
// happens while the folder is locked, and where freed blocks are discarded
// at once (ext4 mounted with "discard") the rename waits for the device,
// keeping every other file of the folder from being created or named
// meanwhile. Held here, the blocks are freed on closing, after the rename.
// Only for unnamed files, whose file systems are local: a network file
// system would keep an open file that is replaced under a hidden name.
class ReplacedFile {
 public:
  explicit ReplacedFile([[maybe_unused]] const std::string& name) {
#ifdef O_PATH
    fd_ = ::open(name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
#endif
  }
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;
  ~ReplacedFile() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

}  // namespace

void OutputFile::AllowUnnamedFiles(bool allowed) {
  unnamedAllowed = allowed;
}

OutputFile::OutputFile(std::string fileName)
    : name_(std::move(fileName)), folder_(FolderOf(name_)) {
  // The name itself is looked at only when the file is committed, and only
  // where it is taken: most outputs are new, and every look at a name is
  // paid once per output of a batch (a round trip to the server on a
  // network file system). Where no file can be made beside the name
  // (/dev/stdout for a user, /proc/self/fd/1), it is looked at now.
  try {
    CreateTemporary();
  } catch (const Error&) {
    if (OpenExisting()) return;
    throw;
  }
}

void OutputFile::CreateTemporary() {
  RemoveLeftTemporaries(folder_);
#ifdef O_TMPFILE
  if (unnamedAllowed) {
    // Readable too: a name that turns out to be a FIFO or a device is sent
    // the file's bytes on Commit.
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // Kernels and file systems without unnamed files answer one of these;
    // every other failure (no such folder, no permission) is final.
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      ThrowFileError(name_, "cannot create the file: " + Reason(errno));
    unnamed_ = fd_ >= 0;
    // Taken before the file has a name, so a named file of this run is
    // never taken for a dead run's.
    if (unnamed_) HoldAsLive(fd_);
  }
#endif
  if (fd_ < 0) CreateNamed();
  buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
}

bool OutputFile::OpenExisting() {
  struct stat target, entry;
  if (::stat(name_.c_str(), &target) != 0 || S_ISDIR(target.st_mode)) return false;
  // A link to the file that standard output goes to (/dev/stdout, /dev/fd/1)
  // means that stream, wherever it goes; a link elsewhere is replaced as
  // every file of its kind.
  const bool link = ::lstat(name_.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
  if (S_ISREG(target.st_mode) && !link) return false;
  for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat open;
    if (::fstat(stream, &open) == 0 && open.st_dev == target.st_dev &&
        open.st_ino == target.st_ino) {
      stream_ = true;
      fd_ = stream;
      ownFd_ = false;
      return true;
    }
  }
  if (S_ISREG(target.st_mode)) return false;
  stream_ = true;
  // A FIFO waits here for its reader, as any writer into one does.
  do fd_ = ::open(name_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) ThrowFileError(name_, "cannot write into the file: " + Reason(errno));
  return true;
}

bool OutputFile::SendIntoExisting() {
  const int written = fd_;
  fd_ = -1;
  if (!OpenExisting()) {
    fd_ = written;
    return false;
  }
  // The bytes of the file made beside the name, in blocks of its buffer.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{written};
  for (std::size_t offset = 0; offset < flushed_;) {
    const ssize_t got =
        ::pread(written, buffer_.get(), std::min(kBufferSize, flushed_ - offset), off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) ThrowFileError(name_, "write error: " + Reason(got < 0 ? errno : EIO));
    WriteAll(buffer_.get(), static_cast<std::size_t>(got));
    offset += static_cast<std::size_t>(got);
  }
  return true;
}

void OutputFile::CreateNamed() {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporaryName_ = TemporaryName(folder_);
    registered_.emplace(temporaryName_);
    fd_ = ::open(temporaryName_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      const int error = errno;
      registered_.reset();
      temporaryName_.clear();
      if (error == EEXIST) continue;
      ThrowFileError(name_, "cannot create the file: " + Reason(error));
    }
    // Between the creation and the lock, a cleaner of dead runs' files may
    // have taken this one for such a file: then it holds the lock, or it has
    // removed the name already, and another name is the way out.
    struct stat opened, named;
    const bool held = HoldAsLive(fd_);
    if ((held || errno != EWOULDBLOCK) && ::fstat(fd_, &opened) == 0 &&
        ::stat(temporaryName_.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino)
      return;
    ::close(fd_);
    fd_ = -1;
    registered_.reset();
    temporaryName_.clear();
  }
  ThrowFileError(name_, "cannot create the file: no free temporary name");
}

void OutputFile::KeepModeOf(const std::string& replaced) {
  struct stat old;
  if (::stat(replaced.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    ::fchmod(fd_, old.st_mode & 07777);
}

OutputFile::~OutputFile() {
  Discard();
}

void OutputFile::Discard() noexcept {
  if (fd_ >= 0 && ownFd_) ::close(fd_);
  fd_ = -1;
  if (!temporaryName_.empty()) ::unlink(temporaryName_.c_str());
  temporaryName_.clear();
  registered_.reset();
}

void OutputFile::Write(const void* data, std::size_t count) {
  const char* bytes = static_cast<const char*>(data);
  if (stream_) {
    streamBytes_.append(bytes, count);
    return;
  }
  while (count > 0) {
    if (buffered_ == kBufferSize) Flush();
    const std::size_t now = std::min(count, kBufferSize - buffered_);
    std::memcpy(buffer_.get() + buffered_, bytes, now);
    buffered_ += now;
    bytes += now;
    count -= now;
  }
}

static_assert(kBufferSize >= OutputFile::kMaxExtend);

char* OutputFile::Extend(std::size_t count) {
  if (count > kMaxExtend) throw std::length_error("OutputFile::Extend beyond kMaxExtend");
  if (stream_) {
    const std::size_t start = streamBytes_.size();
    streamBytes_.resize(start + count);
    return streamBytes_.data() + start;
  }
  if (kBufferSize - buffered_ < count) Flush();
  char* place = buffer_.get() + buffered_;
  buffered_ += count;
  return place;
}

void OutputFile::WriteAll(const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd_, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) ThrowFileError(name_, "write error: " + Reason(written < 0 ? errno : ENOSPC));
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

void OutputFile::Flush() {
  WriteAll(buffer_.get(), buffered_);
  flushed_ += buffered_;
  buffered_ = 0;
}

void OutputFile::Overwrite(std::size_t offset, std::string_view text) {
  if (offset + text.size() > (stream_ ? streamBytes_.size() : flushed_ + buffered_))
    throw std::out_of_range("OutputFile::Overwrite past the bytes written");
  if (stream_) {
    streamBytes_.replace(offset, text.size(), text);
    return;
  }
  // Bytes still buffered are changed there; bytes the system has, in the file.
  const std::size_t inFile = offset < flushed_ ? std::min(text.size(), flushed_ - offset) : 0;
  for (std::size_t done = 0; done < inFile;) {
    const ssize_t written =
        ::pwrite(fd_, text.data() + done, inFile - done, static_cast<off_t>(offset + done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) ThrowFileError(name_, "write error: " + Reason(written < 0 ? errno : ENOSPC));
    done += static_cast<std::size_t>(written);
  }
  text.remove_prefix(inFile);
  if (!text.empty())
    std::memcpy(buffer_.get() + (offset + inFile - flushed_), text.data(), text.size());
}

void OutputFile::Restart() {
  streamBytes_.clear();
  buffered_ = 0;
  if (flushed_ == 0) return;
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
    ThrowFileError(name_, "write error: " + Reason(errno));
  flushed_ = 0;
}

void OutputFile::Commit() {
  Finish(true);
}

void OutputFile::CommitAsNew() {
  Finish(false);
}

void OutputFile::WriteStream() {
  WriteAll(streamBytes_.data(), streamBytes_.size());
  streamBytes_.clear();
}

void OutputFile::Finish(bool replace) {
  try {
    if (stream_) {
      if (!replace) ThrowFileError(name_, "the file already exists");
      WriteStream();
      Discard();
      return;
    }
    Flush();
    if (unnamed_)
      LinkUnnamed(replace);
    else
      RenameNamed(replace);
  } catch (...) {
    Discard();
    throw;
  }
  Discard();
}

void OutputFile::LinkUnnamed(bool replace) {
  // Linking through /proc works for every user; AT_EMPTY_PATH is the way
  // where /proc is not mounted.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  auto linkTo = [&](const std::string& target) {
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
      return ::linkat(fd_, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0;
    return false;
  };
  if (linkTo(name_)) return;
  if (errno != EEXIST || !replace) {
    const int error = errno;
    ThrowFileError(name_, error == EEXIST ? "the file already exists"
                                          : "cannot create the file: " + Reason(error));
  }
  if (SendIntoExisting()) return;
  // A file of that name exists: link under a temporary name, then rename
  // over it, which replaces it in one step. The system has no way to link
  // an unnamed file over another; a kill between the two steps leaves the
  // temporary name, which the next run into the folder removes.
  KeepModeOf(name_);
  for (int attempt = 0;; ++attempt) {
    temporaryName_ = TemporaryName(folder_);
    registered_.emplace(temporaryName_);
    if (linkTo(temporaryName_)) break;
    const int error = errno;
    registered_.reset();
    temporaryName_.clear();
    if (error != EEXIST || attempt + 1 == kNameAttempts)
      ThrowFileError(name_, "cannot create the file: " + Reason(error));
  }
  const ReplacedFile replaced(name_);
  if (::rename(temporaryName_.c_str(), name_.c_str()) != 0)
    ThrowFileError(name_, "cannot replace the file: " + Reason(errno));
  temporaryName_.clear();
}

void OutputFile::RenameNamed(bool replace) {
  if (replace) {
    if (SendIntoExisting()) return;
    KeepModeOf(name_);
  }
  if (::close(fd_) != 0) {
    fd_ = -1;
    ThrowFileError(name_, "write error: " + Reason(errno));
  }
  fd_ = -1;
  const int result = replace ? ::rename(temporaryName_.c_str(), name_.c_str())
                             : RenameNoReplace(temporaryName_.c_str(), name_.c_str());
  if (result != 0) {
    const int error = errno;
    ThrowFileError(name_, error == EEXIST && !replace
                              ? std::string("the file already exists")
                              : "cannot replace the file: " + Reason(error));
  }
  temporaryName_.clear();
}

}  // namespace rastelo
