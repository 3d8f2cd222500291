// Fuzzes the SCALA readers. The input is the ".par" text, a 0 byte, and the
// image bytes; both readers read the same pair. The input's size chooses the
// parameter file's spelling (SpellingOf): a reader that reads the pair
// beside a dangling lower-case name has passed over the name that exists.

#include <cstddef>
#include <cstdint>

#include "fuzz/scratchfiles.h"
#include "heightmap/errors.h"
#include "readers/loadscala.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static rastelo::fuzz::ScratchFiles files("scala");
  const auto [parameters, image] = rastelo::fuzz::SplitAtNul(rastelo::fuzz::Bytes(data, size));
  const auto spelling = rastelo::fuzz::SpellingOf(size);
  rastelo::fuzz::WriteParameterFile(files, files.Path(rastelo::kScalaParameterExtension),
                                    parameters, spelling);
  const std::string name = files.Write(".img", image);
  const bool mustFail = spelling == rastelo::fuzz::Spelling::DanglingLowerBesideUpper;
  // The reader checks the sizes against the image file before allocating,
  // and fuzz inputs are small, so no size cap is needed here.
  try {
    rastelo::TSCALALong count;
    if (rastelo::Load_SCALA_Count(name, count) && (mustFail || !count.HoldsItsSizes()))
      __builtin_trap();
  } catch (const rastelo::Error&) {
  }
  try {
    rastelo::TSCALAInt topography;
    if (rastelo::Load_SCALA_Int(name, topography) && (mustFail || !topography.HoldsItsSizes()))
      __builtin_trap();
  } catch (const rastelo::Error&) {
  }
  return 0;
}
