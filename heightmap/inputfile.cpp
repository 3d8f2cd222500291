#include "heightmap/inputfile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "heightmap/errors.h"

namespace rastelo {

InputFile::InputFile(std::string fileName, std::FILE* file)
    : name_(std::move(fileName)), file_(file) {
  std::error_code error;
  auto size = std::filesystem::file_size(name_, error);
  if (error) ThrowFileError(name_, "cannot determine the file size: " + error.message());
  size_ = size;
}

InputFile::InputFile(std::string fileName) {
  auto opened = TryOpen(fileName);
  if (!opened) ThrowFileError(fileName, "cannot open the file");
  *this = std::move(*opened);
}

std::optional<InputFile> InputFile::TryOpen(std::string fileName) {
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (!file) return std::nullopt;
  std::error_code error;
  if (std::filesystem::is_directory(fileName, error)) {
    std::fclose(file);
    return std::nullopt;
  }
  return InputFile(std::move(fileName), file);
}

void InputFile::Seek(std::uint64_t position) {
  if (position > size_ || std::fseek(file_.get(), static_cast<long>(position), SEEK_SET) != 0)
    ThrowFileError(name_, "cannot seek to byte " + std::to_string(position));
  position_ = position;
}

std::size_t InputFile::ReadSome(void* buffer, std::size_t count) {
  std::size_t got = std::fread(buffer, 1, count, file_.get());
  if (got < count && std::ferror(file_.get())) ThrowFileError(name_, "read error");
  position_ += got;
  return got;
}

void InputFile::ReadExact(void* buffer, std::size_t count) {
  if (ReadSome(buffer, count) != count)
    ThrowFileError(name_, "the file ends before byte " + std::to_string(position_ + 1));
}

LineReader::LineReader(InputFile& file, std::size_t maxLineLength)
    : file_(file),
      maxLineLength_(maxLineLength),
      capacity_(std::max<std::size_t>(maxLineLength + 2, 1 << 16)) {
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
}

bool LineReader::Fill() {
  if (eof_) return false;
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
    if (i < end_ && !(data[i] == '\r' && i + 1 == end_ && !eof_)) {
      std::size_t lineEnd = i + ((data[i] == '\r' && i + 1 < end_ && data[i + 1] == '\n') ? 2 : 1);
      std::string_view line(data + begin_, i - begin_);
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
    scanned = i - begin_;
    Fill();
    scanned += begin_;
  }
}

}  // namespace rastelo
