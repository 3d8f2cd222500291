// LoadNanoscope on arbitrary bytes (see channelfiles.h).
#include <cstdint>

#include "fuzz/channelfiles.h"
#include "fuzz/scratchfiles.h"
#include "readers/loadnanoscope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rastelo::fuzz::ScratchFiles scratch("nanoscope");
  // Write closes the file before the reader gets its path; an empty input still gives an existing
  // file of zero bytes.
  rastelo::fuzz::CheckChannelReader(scratch.Write(".spm", rastelo::fuzz::Bytes(data, size)),
                                    rastelo::LoadNanoscope);
  return 0;
}
