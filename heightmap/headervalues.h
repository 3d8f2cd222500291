#pragma once
// The header values a reader used to make an image, for callers that show
// them beside the samples (the Python module's metadata).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace rastelo {

// A value that a reader took from a file's header or parameter file to make
// the image, under the name the file gives it ("PixX" of a PT3 file, "Image
// Size in X" of a SCALA parameter file). Numbers are given as the file holds
// them: whole numbers, single or double precision; texts as 8-bit bytes.
// The name of a header value. Readers name most values by a constant of
// their layout; an STP header's names are made of its section and key.
class HeaderName : public std::string {
 public:
  HeaderName(std::string_view name) : std::string(name) {}        // NOLINT: implicit by design
  HeaderName(const char* name) : std::string(name) {}             // NOLINT
  HeaderName(std::string name) : std::string(std::move(name)) {}  // NOLINT
};

struct HeaderValue {
  using Value = std::variant<std::int64_t, float, double, std::string>;
  HeaderName name;
  Value value;
};
using HeaderValues = std::vector<HeaderValue>;

}  // namespace rastelo
