#include "heightmap/inputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "heightmap/errors.h"

namespace rastelo {

namespace {

// The stream's buffer: a block of the usual file systems.
constexpr std::size_t kStreamBufferBytes = std::size_t{1} << 16;

// Why a file of this type is not read.
std::string NotARegularFile(mode_t mode) {
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  if (S_ISFIFO(mode)) return "not a regular file but a FIFO";
  if (S_ISSOCK(mode)) return "not a regular file but a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file but a device";
  return "not a regular file";
}

}  // namespace

InputFile::InputFile(std::string fileName, std::FILE* file, std::unique_ptr<char[]> buffer,
                     std::uint64_t size)
    : name_(std::move(fileName)), buffer_(std::move(buffer)), file_(file), size_(size) {}

void ThrowCannotOpen(std::string_view fileName, std::string_view reason) {
  ThrowFileError(fileName, "cannot open the file: " + std::string(reason));
}

InputFile::InputFile(std::string fileName) {
  std::string whyNot;
  auto opened = TryOpen(fileName, &whyNot);
  if (!opened) ThrowCannotOpen(fileName, whyNot);
  *this = std::move(*opened);
}

std::optional<InputFile> InputFile::TryOpen(std::string fileName, std::string* whyNot) {
  auto fail = [&](std::string reason) -> std::optional<InputFile> {
    if (whyNot) *whyNot = std::move(reason);
    return std::nullopt;
  };
  // The type is checked before opening, as opening a FIFO waits for a writer
  // and opening a device may act on it; O_NONBLOCK keeps a FIFO swapped in
  // meanwhile from blocking, and the second check refuses it.
  struct stat status;
  if (::stat(fileName.c_str(), &status) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(status.st_mode)) return fail(NotARegularFile(status.st_mode));
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return fail(NotARegularFile(status.st_mode));
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    const int error = errno;
    ::close(fd);
    return fail(std::strerror(error));
  }
  auto buffer = std::make_unique_for_overwrite<char[]>(kStreamBufferBytes);
  std::setvbuf(file, buffer.get(), _IOFBF, kStreamBufferBytes);
  return InputFile(std::move(fileName), file, std::move(buffer),
                   static_cast<std::uint64_t>(status.st_size));
}

void InputFile::Seek(std::uint64_t position) {
  if (position > size_) ThrowFileError(name_, "cannot seek to byte " + std::to_string(position));
  position_ = position;
  streamBehind_ = true;
}

std::size_t InputFile::ReadSome(void* buffer, std::size_t count) {
  if (streamBehind_) {
    if (std::fseek(file_.get(), static_cast<long>(position_), SEEK_SET) != 0)
      ThrowFileError(name_, "cannot seek to byte " + std::to_string(position_));
    streamBehind_ = false;
  }
  std::size_t got = std::fread(buffer, 1, count, file_.get());
  if (got < count && std::ferror(file_.get()))
    ThrowFileError(name_, std::string("read error: ") + std::strerror(errno));
  position_ += got;
  return got;
}

void InputFile::ReadExact(void* buffer, std::size_t count) {
  // A read of a buffer's size or more goes straight into place: through the
  // stream, a block that does not start where the stream's buffer does is
  // copied out of that buffer in part.
  if (count >= kStreamBufferBytes) {
    ReadRows(buffer, count, 1, 0);
    return;
  }
  if (ReadSome(buffer, count) != count)
    ThrowFileError(name_, "the file ends before byte " + std::to_string(position_ + 1));
}

void InputFile::ReadRows(void* first, std::size_t rowBytes, std::size_t rows, std::ptrdiff_t step) {
  if (rows == 0 || rowBytes == 0) return;
  // Read at the stream's position, whatever it has buffered ahead; the
  // stream is set after the pieces at the end.
  const int fd = ::fileno(file_.get());
  constexpr std::size_t kPieces = 1024;  // IOV_MAX on Linux
  iovec pieces[kPieces];
  auto* const base = static_cast<unsigned char*>(first);
  std::uint64_t at = position_;
  for (std::size_t done = 0; done < rows;) {
    const std::size_t n = std::min(kPieces, rows - done);
    for (std::size_t k = 0; k < n; ++k)
      pieces[k] = {base + static_cast<std::ptrdiff_t>(done + k) * step, rowBytes};
    std::size_t from = 0;  // the first piece not yet read whole
    while (from < n) {
      const ssize_t got =
          ::preadv(fd, pieces + from, static_cast<int>(n - from), static_cast<off_t>(at));
      if (got < 0) {
        if (errno == EINTR) continue;
        ThrowFileError(name_, std::string("read error: ") + std::strerror(errno));
      }
      if (got == 0) ThrowFileError(name_, "the file ends before byte " + std::to_string(at + 1));
      at += static_cast<std::uint64_t>(got);
      for (std::size_t left = static_cast<std::size_t>(got); left > 0;) {
        const std::size_t taken = std::min(left, pieces[from].iov_len);
        pieces[from].iov_base = static_cast<unsigned char*>(pieces[from].iov_base) + taken;
        pieces[from].iov_len -= taken;
        left -= taken;
        if (pieces[from].iov_len == 0) ++from;
      }
    }
    done += n;
  }
  Seek(at);
}

// The two extra bytes leave room for a longest line, its '\r' and the byte after it. Fill
// therefore always has space to read into, and a count of 0 means the end of the file rather than
// a full buffer.
LineReader::LineReader(InputFile& file, std::size_t maxLineLength)
    : file_(file),
      maxLineLength_(maxLineLength),
      capacity_(std::max<std::size_t>(maxLineLength + 2, 1 << 16)) {
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
}

bool LineReader::Fill() {
  if (eof_) return false;
  // Moves the unread bytes to the front, which invalidates views returned earlier; a line must be
  // used or copied before the next call of Next.
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  std::size_t got = file_.ReadSome(buffer_.get() + end_, capacity_ - end_);
  end_ += got;
  if (got == 0) eof_ = true;
  return got > 0;
}

std::optional<std::string_view> LineReader::Next() {
  std::size_t scanned = begin_;
  for (;;) {
    const char* data = buffer_.get();
    std::size_t i = scanned;
    while (i < end_ && data[i] != '\n' && data[i] != '\r') ++i;
    if (i - begin_ > maxLineLength_)
      ThrowFileError(file_.Name(),
                     "a line is longer than " + std::to_string(maxLineLength_) + " bytes");
    // A '\r' as the last buffered byte is held back until more is read, since a '\n' may follow;
    // taken at once, that '\n' would yield an extra empty line. At the end of the file it ends the
    // line alone.
    if (i < end_ && !(data[i] == '\r' && i + 1 == end_ && !eof_)) {
      std::size_t lineEnd = i + ((data[i] == '\r' && i + 1 < end_ && data[i + 1] == '\n') ? 2 : 1);
      std::string_view line(data + begin_, i - begin_);
      // Line ends count too: "ab\r\n" adds 4, though the line has 2 bytes.
      consumed_ += lineEnd - begin_;
      begin_ = lineEnd;
      return line;
    }
    if (eof_) {
      if (begin_ == end_) return std::nullopt;
      std::string_view line(data + begin_, end_ - begin_);
      consumed_ += end_ - begin_;
      begin_ = end_;
      return line;
    }
    // Kept relative to begin_, which Fill may reset to 0, so the search resumes without
    // rescanning.
    scanned = i - begin_;
    Fill();
    scanned += begin_;
  }
}

}  // namespace rastelo
