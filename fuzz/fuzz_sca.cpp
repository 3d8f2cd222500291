// Fuzzes the SCAN reader. The input is the ".sca" text, a 0 byte, and the
// ".dat" bytes. The input's size chooses the parameter file's spelling
// (SpellingOf): a reader that reads the pair beside a dangling lower-case
// name has passed over the name that exists.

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
  const auto spelling = rastelo::fuzz::SpellingOf(size);
  rastelo::fuzz::WriteParameterFile(files, rastelo::ScanParameterFile(image), parameters, spelling);
  const bool mustFail = spelling == rastelo::fuzz::Spelling::DanglingLowerBesideUpper;
  files.WriteAt(image + std::string(rastelo::kScanDataExtension), samples);
  // The reader checks the sizes against the data file before allocating.
  try {
    rastelo::TSCA record;
    if (rastelo::Load_SCA(image, record) && (mustFail || !record.HoldsItsSizes())) __builtin_trap();
  } catch (const rastelo::Error&) {
  }
  return 0;
}
