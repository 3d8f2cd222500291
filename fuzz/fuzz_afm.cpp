// Fuzzes the AFM text reader with whole ".plt" files.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "heightmap/errors.h"
#include "readers/loadafm.h"

namespace {

// Removes the scratch file when the fuzzer exits.
struct ScratchFile {
  std::string name;
  ~ScratchFile() { std::remove(name.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFile scratch{"/tmp/rastelo-fuzz-afm-" + std::to_string(::getpid()) + ".plt"};
  const std::string& name = scratch.name;
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (!file) __builtin_trap();
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  // The reader checks the sizes against the file length before allocating.
  try {
    rastelo::TAFM record;
    rastelo::Load_AFM(name, record);
    if (!record.HoldsItsSizes()) __builtin_trap();
  } catch (const rastelo::Error&) {
  }
  return 0;
}
