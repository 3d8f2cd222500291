// Fuzzes the SCALA readers. The input is the ".par" text, a 0 byte, and the
// image bytes; both readers read the same pair.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "heightmap/errors.h"
#include "readers/loadscala.h"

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
    std::remove((stem + ".par").c_str());
    std::remove((stem + ".img").c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFiles scratch{"/tmp/rastelo-fuzz-scala-" + std::to_string(::getpid())};
  const std::string& stem = scratch.stem;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view parameters = input.substr(0, split);
  const std::string_view image =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  WriteFile(stem + ".par", parameters);
  WriteFile(stem + ".img", image);
  // The reader checks the sizes against the image file before allocating,
  // and fuzz inputs are small, so no size cap is needed here.
  try {
    rastelo::TSCALALong count;
    if (rastelo::Load_SCALA_Count(stem + ".img", count) && !count.HoldsItsSizes()) __builtin_trap();
  } catch (const rastelo::Error&) {
  }
  try {
    rastelo::TSCALAInt topography;
    if (rastelo::Load_SCALA_Int(stem + ".img", topography) && !topography.HoldsItsSizes())
      __builtin_trap();
  } catch (const rastelo::Error&) {
  }
  return 0;
}
