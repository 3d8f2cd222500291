// Fuzzes the SCAN reader. The input is the ".sca" text, a 0 byte, and the
// ".dat" bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/scratchfiles.h"
#include "heightmap/errors.h"
#include "readers/loadsca.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static rastelo::fuzz::ScratchFiles files("sca");
  const auto [parameters, samples] = rastelo::fuzz::SplitAtNul(rastelo::fuzz::Bytes(data, size));
  // The image "...a" of the pair that the reader opens.
  const std::string image = files.Path("a");
  files.WriteAt(rastelo::ScanParameterFile(image), parameters);
  files.WriteAt(image + std::string(rastelo::kScanDataExtension), samples);
  // The reader checks the sizes against the data file before allocating.
  try {
    rastelo::TSCA record;
    if (rastelo::Load_SCA(image, record) && !record.HoldsItsSizes()) __builtin_trap();
  } catch (const rastelo::Error&) {
  }
  return 0;
}
