#pragma once
// A file written under a temporary name beside its final place and renamed
// into place only when complete, so that a failed write never destroys an
// existing good file nor leaves a half-written one that looks valid.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace rastelo {

class OutputFile {
 public:
  // Creates the temporary file; throws an error naming `fileName` on failure.
  explicit OutputFile(std::string fileName);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file unless Commit succeeded.
  ~OutputFile();

  void Write(const void* data, std::size_t count);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // Flushes, closes and renames the file into place, replacing any file of
  // that name.
  void Commit();

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::string temporaryName_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace rastelo
