/*
 * Reads a list of paths through one buffer whose unread bytes lie between begin_ and end_. Next
 * looks for a separator there and calls Fill when it finds none; Fill moves the unread rest to the
 * front and appends a block. ReadFileList gathers the entries into a vector. offset_ grows by what
 * Fill discards, so that messages can give positions in the whole list.
 */
#include "app/filelist.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "heightmap/errors.h"

namespace rastelo {

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 16;

}  // namespace

std::size_t MaxListEntryLength() {
  return PATH_MAX - 1;  // PATH_MAX counts the terminating NUL
}

FileListReader::FileListReader(std::string listName, bool nulSeparated)
    : listName_(std::move(listName)),
      shownName_(listName_ == "-" ? "the standard input" : '"' + Printable(listName_) + '"'),
      nulSeparated_(nulSeparated),
      // One block and one entry that began at its end; a CR may follow.
      capacity_(kBlockBytes + MaxListEntryLength() + 2) {
  fd_ = listName_ == "-" ? STDIN_FILENO : ::open(listName_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw Error(shownName_ + ": cannot open the file list: " + std::strerror(errno));
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
}

FileListReader::~FileListReader() {
  // The standard input was not opened here, so it stays open for the rest of the program.
  if (fd_ >= 0 && listName_ != "-") ::close(fd_);
}

bool FileListReader::Fill() {
  if (eof_) return false;
  // Makes room for a full block. With a PATH_MAX of 4096, Next calls with at most 4096 unread
  // bytes, which leaves 65537 of the 69633 free. A read of zero bytes, which would look like the
  // end of the list, is therefore not asked for.
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    offset_ += begin_;
    begin_ = 0;
  }
  ssize_t got;
  do {
    got = ::read(fd_, buffer_.get() + end_, std::min(kBlockBytes, capacity_ - end_));
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw Error(shownName_ + ": cannot read the file list: " + std::strerror(errno));
  if (got == 0) {
    eof_ = true;
    return false;
  }
  if (!nulSeparated_) {
    // Looks at the new bytes alone, since the earlier ones passed on arrival.
    if (const void* nul = std::memchr(buffer_.get() + end_, '\0', static_cast<std::size_t>(got)))
      throw Error(shownName_ + ": the file list holds a NUL byte (at byte " +
                  std::to_string(offset_ + (static_cast<const char*>(nul) - buffer_.get()) + 1) +
                  "); give -0 to read a list of NUL-separated names");
  }
  end_ += static_cast<std::size_t>(got);
  return true;
}

std::optional<std::string_view> FileListReader::Next() {
  const char separator = nulSeparated_ ? '\0' : '\n';
  for (;;) {
    const char* data = buffer_.get();
    const void* found = std::memchr(data + begin_, separator, end_ - begin_);
    std::size_t stop =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : end_;
    // The extra byte leaves room for a CR whose line end has not arrived yet. A longer stretch
    // without a separator is refused below without reading on.
    if (!found && !eof_ && stop - begin_ <= MaxListEntryLength() + 1) {
      if (Fill()) continue;
      // Fill may have moved the bytes even when it found the end, so the old stop no longer holds.
      stop = end_;
    }
    std::string_view entry(data + begin_, stop - begin_);
    if (!nulSeparated_ && entry.ends_with('\r') && (found || eof_)) entry.remove_suffix(1);
    if (entry.size() > MaxListEntryLength())
      throw Error(shownName_ + ": an entry of the file list is longer than " +
                  std::to_string(MaxListEntryLength()) +
                  " bytes, the longest path the system takes (it starts at byte " +
                  std::to_string(offset_ + begin_ + 1) + ")");
    if (!found && entry.empty()) return std::nullopt;  // the end of the list
    begin_ = found ? stop + 1 : stop;
    if (!entry.empty()) return entry;
  }
}

std::vector<std::string> ReadFileList(const std::string& listName, bool nulSeparated) {
  FileListReader reader(listName, nulSeparated);
  std::vector<std::string> paths;
  try {
    while (auto path = reader.Next()) paths.emplace_back(*path);
  } catch (const std::bad_alloc&) {
    // Counted first, because emptying paths to free its strings loses the number.
    const std::size_t read = paths.size();
    paths = {};
    throw Error(reader.Name() + ": the file list is too long to hold in memory (it was read up " +
                "to its entry " + std::to_string(read + 1) + "); split it into shorter lists");
  }
  return paths;
}

}  // namespace rastelo
