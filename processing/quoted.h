#pragma once
// A text from the user (a step, a range) as a message quotes it: in double
// quotes, bytes other than printable ASCII as "?", cut after 40 bytes.

#include <string>
#include <string_view>

namespace rastelo {

inline std::string QuotedArgument(std::string_view text) {
  constexpr std::size_t kLongest = 40;
  std::string quoted(text.substr(0, kLongest));
  for (char& c : quoted)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  return "\"" + quoted + (text.size() > kLongest ? "...\"" : "\"");
}

}  // namespace rastelo
