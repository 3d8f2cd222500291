// ReadPTU on arbitrary bytes: it may refuse them (CannotRead) or reject
// them with an error, but must never crash, read out of bounds or hand
// back an image whose sizes exceed its samples.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/scratchfiles.h"
#include "readers/loadptu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rastelo::fuzz::ScratchFiles scratch("ptu");
  const std::string path = scratch.Write(".ptu", rastelo::fuzz::Bytes(data, size));
  try {
    rastelo::LoadHooks hooks;
    const rastelo::ReadResult result = rastelo::ReadPTU({path, hooks, true});
    if (!std::get<rastelo::TSTPLong>(result.record).HoldsItsSizes()) std::abort();
  } catch (const rastelo::Error&) {
  }
  return 0;
}
