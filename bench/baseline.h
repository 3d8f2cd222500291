#pragma once
// What every benchmark here shares: a scratch folder for its files, and the
// baselines it is compared with, a plain read of the same file into one
// reused buffer and into new memory.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "heightmap/record.h"

namespace rastelo::bench {

// A fresh folder under $TMPDIR or /tmp, removed at exit.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view purpose) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/rastelo-" + std::string(purpose) + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::int64_t FileSize(const std::string& name) {
  return static_cast<std::int64_t>(std::filesystem::file_size(name));
}

// The baseline: fread of the whole file in 1 MiB blocks into one buffer.
inline void PlainRead(benchmark::State& state, const std::string& name) {
  std::vector<char> buffer(std::size_t{1} << 20);
  for (auto _ : state) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) {
      state.SkipWithError("cannot open the sample file");
      return;
    }
    while (std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size()) {
    }
    std::fclose(file);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * FileSize(name));
}

// The floor for any reader that hands back a new record: the same read into
// newly allocated memory of the file's size, which the system must map and
// clear (a reader of 8-byte samples fills as much; one of 2-byte samples
// fills four times as much).
inline void ReadIntoNewMemory(benchmark::State& state, const std::string& name) {
  const auto size = static_cast<std::size_t>(FileSize(name));
  for (auto _ : state) {
    std::vector<char, UninitialisedAllocator<char>> memory(size);
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) {
      state.SkipWithError("cannot open the sample file");
      return;
    }
    for (std::size_t done = 0; done < size;) {
      const std::size_t got = std::fread(
          memory.data() + done, 1, std::min<std::size_t>(size - done, std::size_t{1} << 20), file);
      if (got == 0) break;
      done += got;
    }
    std::fclose(file);
    benchmark::DoNotOptimize(memory.data());
  }
  state.SetBytesProcessed(state.iterations() * FileSize(name));
}

}  // namespace rastelo::bench
