// LoadNanonisScan on arbitrary bytes (see channelfiles.h).
#include <cstdint>

#include "fuzz/channelfiles.h"
#include "fuzz/scratchfiles.h"
#include "readers/loadsxm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rastelo::fuzz::ScratchFiles scratch("sxm");
  rastelo::fuzz::CheckChannelReader(scratch.Write(".sxm", rastelo::fuzz::Bytes(data, size)),
                                    rastelo::LoadNanonisScan);
  // Also reached when the reader rejects the input with an Error; an exception of another type
  // passes through the check uncaught.
  return 0;
}
