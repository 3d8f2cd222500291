// Fuzzes the SCAN reader. The input is the ".sca" text, a 0 byte, and the
// ".dat" bytes.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "heightmap/errors.h"
#include "readers/loadsca.h"

namespace {

void WriteFile(const std::string& name, std::string_view bytes) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (!file) __builtin_trap();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// Removes the scratch files when the fuzzer exits.
struct ScratchFiles {
  std::string stem;
  ~ScratchFiles() {
    std::remove((stem + ".sca").c_str());
    std::remove((stem + "a.dat").c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The parameter file drops the last letter: ".../scan-PID" + "a".
  static const ScratchFiles scratch{"/tmp/rastelo-fuzz-sca-" + std::to_string(::getpid())};
  const std::string& stem = scratch.stem;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view parameters = input.substr(0, split);
  const std::string_view samples =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  WriteFile(stem + ".sca", parameters);
  WriteFile(stem + "a.dat", samples);
  // The reader checks the sizes against the data file before allocating.
  try {
    rastelo::TSCA record;
    if (rastelo::Load_SCA(stem + "a", record) && !record.HoldsItsSizes()) __builtin_trap();
  } catch (const rastelo::Error&) {
  }
  return 0;
}
