#pragma once
// The header values a reader used to make an image, for callers that show
// them beside the samples (the Python module's metadata).

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rastelo {

// A value that a reader took from a file's header or parameter file to make
// the image, under the name the file gives it ("PixX" of a PT3 file, "Image
// Size in X" of a SCALA parameter file). Numbers are given as the file holds
// them: whole numbers, single or double precision; texts as 8-bit bytes.
struct HeaderValue {
  using Value = std::variant<std::int64_t, float, double, std::string>;
  std::string_view name;  // a name with static storage
  Value value;
};
using HeaderValues = std::vector<HeaderValue>;

}  // namespace rastelo
