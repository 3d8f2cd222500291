#pragma once
// The fuzz check of a reader of channel files: on arbitrary bytes it may
// refuse with an error, but never crash, read out of bounds, or hand back a
// channel whose samples do not match its sizes.

#include <cstdlib>
#include <string>
#include <type_traits>
#include <variant>

#include "heightmap/errors.h"
#include "readers/imagechannels.h"
#include "readers/reader.h"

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

// The same of a reader under the contract (readers/reader.h): its record
// holds the samples its sizes promise.
inline void CheckReader(const std::string& path, Reader read) {
  try {
    const ReadResult result = read({path, {}});
    std::visit(
        [](const auto& record) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(record)>, std::monostate>)
            if (!record.HoldsItsSizes()) std::abort();
        },
        result.record);
  } catch (const Error&) {
    // As above.
  }
}

}  // namespace rastelo::fuzz
