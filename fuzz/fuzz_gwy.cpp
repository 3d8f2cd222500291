// LoadGwyddion on arbitrary bytes (see channelfiles.h).
#include <cstdint>

#include "fuzz/channelfiles.h"
#include "fuzz/scratchfiles.h"
#include "readers/loadgwy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so that each input overwrites the same scratch file and the destructor removes it
  // once, when the process exits normally.
  static rastelo::fuzz::ScratchFiles scratch("gwy");
  rastelo::fuzz::CheckChannelReader(scratch.Write(".gwy", rastelo::fuzz::Bytes(data, size)),
                                    rastelo::LoadGwyddion);
  return 0;
}
