// Fuzzes the SCAN reader. The input is the ".sca" text, a 0 byte, and the
// ".dat" bytes.

#include <cstddef>
#include <cstdint>

#include "fuzz/scratchfiles.h"
#include "heightmap/errors.h"
#include "readers/loadsca.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static rastelo::fuzz::ScratchFiles files("sca");
  const auto [parameters, samples] = rastelo::fuzz::SplitAtNul(rastelo::fuzz::Bytes(data, size));
  // The parameter file name drops the last letter of the image name.
  files.Write(".sca", parameters);
  files.Write("a.dat", samples);
  // The reader checks the sizes against the data file before allocating.
  try {
    rastelo::TSCA record;
    if (rastelo::Load_SCA(files.Path("a"), record) && !record.HoldsItsSizes()) __builtin_trap();
  } catch (const rastelo::Error&) {
  }
  return 0;
}
