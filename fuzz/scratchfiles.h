#pragma once
// The readers take file names, so a fuzz input reaches them as scratch files
// of this process, removed when the fuzzer exits.

#include <unistd.h>

#include "readers/parameterfile.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace rastelo::fuzz {

class ScratchFiles {
 public:
  explicit ScratchFiles(std::string_view reader)
      : stem_("/tmp/rastelo-fuzz-" + std::string(reader) + "-" + std::to_string(::getpid())) {}
  ~ScratchFiles() {
    for (const auto& path : written_) std::remove(path.c_str());
  }

  // The scratch path ending in `suffix`, e.g. ".par".
  std::string Path(std::string_view suffix) const { return stem_ + std::string(suffix); }

  // Writes `bytes` to Path(suffix) and returns that path.
  std::string Write(std::string_view suffix, std::string_view bytes) {
    return WriteAt(Path(suffix), bytes);
  }

  // Writes `bytes` to `path`, a path that starts with Path(""), and returns it.
  std::string WriteAt(std::string path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) __builtin_trap();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
      __builtin_trap();
    std::fclose(file);
    written_.insert(path);
    return path;
  }

 private:
  std::string stem_;
  std::set<std::string> written_;
};

// The spellings of a parameter file that a fuzz input chooses, by its size
// (so that every seed reaches one of them without a byte of its own): the
// lower-case name the readers try first, the upper-case name of DOS-era
// instrument PCs, or a lower-case name that is a dangling link beside an
// upper-case file, which no reader may read in its place.
enum class Spelling { Lower, Upper, DanglingLowerBesideUpper };

inline Spelling SpellingOf(std::size_t size) {
  return static_cast<Spelling>(size % 3);
}

// Writes `bytes` as the parameter file named `lowerName` in `spelling`,
// removing what an earlier input left under the other spelling.
inline void WriteParameterFile(ScratchFiles& files, const std::string& lowerName,
                               std::string_view bytes, Spelling spelling) {
  const std::string upperName = WithUpperCaseExtension(lowerName);
  std::remove(lowerName.c_str());
  std::remove(upperName.c_str());
  if (spelling == Spelling::Lower) {
    files.WriteAt(lowerName, bytes);
    return;
  }
  files.WriteAt(upperName, bytes);
  if (spelling == Spelling::DanglingLowerBesideUpper) {
    files.WriteAt(lowerName, "");
    std::remove(lowerName.c_str());
    if (::symlink((lowerName + ".gone").c_str(), lowerName.c_str()) != 0) __builtin_trap();
  }
}

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Inputs of readers that take two files: the parameter text, a 0 byte, then
// the sample bytes.
inline std::pair<std::string_view, std::string_view> SplitAtNul(std::string_view input) {
  const std::size_t split = input.find('\0');
  if (split == std::string_view::npos) return {input, {}};
  return {input.substr(0, split), input.substr(split + 1)};
}

}  // namespace rastelo::fuzz
