// Fuzzes the AFM text reader with whole ".plt" files.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/scratchfiles.h"
#include "heightmap/errors.h"
#include "readers/loadafm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static rastelo::fuzz::ScratchFiles files("afm");
  const std::string name = files.Write(".plt", rastelo::fuzz::Bytes(data, size));
  // The reader checks the sizes against the file length before allocating.
  try {
    rastelo::TAFM record;
    rastelo::Load_AFM(name, record);
    if (!record.HoldsItsSizes()) __builtin_trap();
  } catch (const rastelo::Error&) {
  }
  return 0;
}
