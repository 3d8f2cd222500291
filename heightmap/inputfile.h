#pragma once
// A file opened for reading in blocks. Every failure names the file and,
// where the system gave one, its reason. A file that cannot be opened is
// said so in one text for every reader of an image:
// "NAME": cannot open the file: REASON.
//
// Only regular files are opened: a FIFO, socket, device or folder is refused
// before it is opened, so that it can neither block the program (a FIFO
// without a writer) nor feed it endless bytes (a device).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rastelo {

// Throws the error of a file that cannot be opened, for `reason` as
// TryOpen gives it ("No such file or directory").
[[noreturn]] void ThrowCannotOpen(std::string_view fileName, std::string_view reason);

class InputFile {
 public:
  // Opens the file or throws an error naming it and the reason.
  explicit InputFile(std::string fileName);
  // Opens the file, or returns nullopt when it cannot be opened or is not a
  // regular file; then `whyNot`, if given, receives the reason (e.g. "No
  // such file or directory", "Is a directory").
  static std::optional<InputFile> TryOpen(std::string fileName, std::string* whyNot = nullptr);

  const std::string& Name() const { return name_; }
  std::uint64_t Size() const { return size_; }
  std::uint64_t Position() const { return position_; }
  void Seek(std::uint64_t position);

  // Reads up to `count` bytes; returns how many arrived (fewer only at the end).
  std::size_t ReadSome(void* buffer, std::size_t count);
  // Reads exactly `count` bytes or throws an error naming the file.
  void ReadExact(void* buffer, std::size_t count);
  // Reads `rows` pieces of `rowBytes` bytes each, as ReadExact would, the
  // k-th to `first + k * step` bytes (a negative step lays them out from
  // the last place to the first, as an image stored top row first goes into
  // a record of the bottom row first). One system call takes up to 1024
  // pieces, straight into their places, past the stream's buffer.
  void ReadRows(void* first, std::size_t rowBytes, std::size_t rows, std::ptrdiff_t step);

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  InputFile(std::string fileName, std::FILE* file, std::unique_ptr<char[]> buffer,
            std::uint64_t size);

  std::string name_;
  // The stream's buffer, given to it so that it need not ask the system for
  // the file's block size (one more call per file, paid millions of times in
  // a batch); freed after the stream is closed.
  std::unique_ptr<char[]> buffer_;
  std::unique_ptr<std::FILE, Closer> file_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  // The stream is moved to position_ only when it is next read from: a seek
  // of glibc's stream reads the block around its new position at once, which
  // a reader of rows in blocks (ReadRows, past the stream) would pay for
  // every block.
  bool streamBehind_ = false;
};

// Reads a text file line by line, in blocks. A line ends at CR LF, LF or CR;
// the line end is not part of the line. A last line without a line end is a
// line too.
class LineReader {
 public:
  explicit LineReader(InputFile& file, std::size_t maxLineLength = std::size_t{1} << 20);

  // The next line, or nullopt at the end of the file. The view stays valid
  // until the next call. A line longer than maxLineLength throws.
  std::optional<std::string_view> Next();
  // File offset just past the line end of the last line returned.
  std::uint64_t Offset() const { return consumed_; }

 private:
  bool Fill();

  InputFile& file_;
  std::size_t maxLineLength_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::uint64_t consumed_ = 0;
};

}  // namespace rastelo
