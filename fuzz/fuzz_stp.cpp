// Load_STP on arbitrary bytes: it may reject them with an error, but must
// never crash, read out of bounds or hand back a record whose sizes exceed
// its samples.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/scratchfiles.h"
#include "heightmap/errors.h"
#include "heightmap/loadstp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rastelo::fuzz::ScratchFiles scratch("stp");
  const std::string path = scratch.Write(".stp", rastelo::fuzz::Bytes(data, size));
  rastelo::TSTPDouble record;
  record.XWert = "before";
  try {
    if (rastelo::Load_STP(path, record) && !record.HoldsItsSizes()) std::abort();
  } catch (const rastelo::Error&) {
    // A clear rejection of a broken file is the expected outcome; the record
    // must be left as it was.
    if (!record.HoldsItsSizes() || record.XWert != "before") std::abort();
  }
  return 0;
}
