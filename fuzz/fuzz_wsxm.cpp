// LoadWsxmImage on arbitrary bytes (see channelfiles.h), and the format's
// reader, which keeps short heights as the file's steps.
#include <cstdint>

#include "fuzz/channelfiles.h"
#include "fuzz/scratchfiles.h"
#include "readers/loadwsxm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rastelo::fuzz::ScratchFiles scratch("wsxm");
  rastelo::fuzz::CheckChannelReader(scratch.Write(".top", rastelo::fuzz::Bytes(data, size)),
                                    rastelo::LoadWsxmImage);
  rastelo::fuzz::CheckReader(scratch.Write(".top", rastelo::fuzz::Bytes(data, size)),
                             rastelo::kWsxmImageFormat.read);
  return 0;
}
