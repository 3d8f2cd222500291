#pragma once
// The fuzz check of a reader of channel files: on arbitrary bytes it may
// refuse with an error, but never crash, read out of bounds, or hand back a
// channel whose samples do not match its sizes.

#include <cstdlib>
#include <string>

#include "heightmap/errors.h"
#include "readers/imagechannels.h"

namespace rastelo::fuzz {

template <typename Reader>
void CheckChannelReader(const std::string& path, Reader&& read) {
  try {
    const ChannelFile file = read(path, ChannelChoice::All);
    for (const ImageChannel& channel : file.channels)
      if (!channel.samples.HoldsItsSizes()) std::abort();
  } catch (const Error&) {
    // A clear rejection of a broken file is the expected outcome.
  }
}

}  // namespace rastelo::fuzz
