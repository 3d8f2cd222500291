#pragma once
// The readers take file names, so a fuzz input reaches them as scratch files
// of this process, removed when the fuzzer exits.

#include <unistd.h>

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
