#include "heightmap/outputfile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "heightmap/errors.h"

namespace rastelo {

namespace {
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

// Unique within this process (a counter) and across processes (a random
// start), so parallel conversions never share a temporary file.
std::string TemporaryName(const std::string& fileName) {
  static const unsigned long long session = std::random_device{}();
  static std::atomic<unsigned long long> counter{0};
  return fileName + ".part-" + std::to_string(session % 1000000) + "-" + std::to_string(counter++);
}

std::string LastError() {
  return std::strerror(errno);
}
}  // namespace

OutputFile::OutputFile(std::string fileName)
    : name_(std::move(fileName)), temporaryName_(TemporaryName(name_)) {
  file_ = std::fopen(temporaryName_.c_str(), "wb");
  if (!file_) ThrowFileError(name_, "cannot create the file: " + LastError());
  buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
}

OutputFile::~OutputFile() {
  if (file_) {
    std::fclose(file_);
    std::remove(temporaryName_.c_str());
  }
}

void OutputFile::Write(const void* data, std::size_t count) {
  if (count > 0 && std::fwrite(data, 1, count, file_) != count)
    ThrowFileError(name_, "write error: " + LastError());
}

void OutputFile::Commit() {
  bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
  std::string problem = flushed ? std::string() : LastError();
  bool closed = std::fclose(file_) == 0;
  if (!closed && flushed) problem = LastError();
  file_ = nullptr;
  if (!flushed || !closed) {
    std::remove(temporaryName_.c_str());
    ThrowFileError(name_, "write error: " + problem);
  }
  std::error_code error;
  std::filesystem::rename(temporaryName_, name_, error);
  if (error) {
    std::remove(temporaryName_.c_str());
    ThrowFileError(name_, "cannot replace the file: " + error.message());
  }
}

}  // namespace rastelo
