#pragma once
// The reader of a format of channels (readers/imagechannels.h) under the
// one contract (readers/reader.h): a file is its first channel, as a record
// of the AFM kind, and its header values are the file's metadata followed by
// the channel's title and unit ("Channel", "Channel unit"), from which the
// format's unit is told.

#include <span>
#include <string>

#include "readers/format.h"
#include "readers/imagechannels.h"
#include "readers/reader.h"

namespace rastelo {

inline constexpr std::string_view kChannelTitleField = "Channel";
inline constexpr std::string_view kChannelUnitField = "Channel unit";

template <ChannelFile (*Load)(const std::string&, ChannelChoice)>
ReadResult ReadFirstChannel(const ReadRequest& request) {
  request.hooks.Yield();
  ChannelFile file = Load(request.path, ChannelChoice::First);
  if (file.channels.empty()) throw CannotRead(FileProblem(request.path, "the file holds no image"));
  ReadResult result;
  if (request.wantFields) {
    result.fields = std::move(file.metadata);
    result.fields.push_back({kChannelTitleField, file.channels.front().title});
    result.fields.push_back({kChannelUnitField, file.channels.front().unit});
  }
  result.record = std::move(file.channels.front().samples);
  return result;
}

// The unit of the first channel, as ReadFirstChannel gives it.
std::string ChannelUnit(std::span<const HeaderValue> fields);

}  // namespace rastelo
