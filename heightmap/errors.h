#pragma once
// Errors raised by readers and writers. The message is what the user sees.

#include <stdexcept>
#include <string>
#include <string_view>

namespace rastelo {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A text that should have been a number, e.g. "12a" is an invalid integer.
struct ConvertError : Error {
  using Error::Error;
};

[[noreturn]] void ThrowInvalidInteger(std::string_view text);
[[noreturn]] void ThrowInvalidFloat(std::string_view text);

// A file that cannot be opened, read or written, or whose contents are not
// what its format promises. The message is the path in quotes and the problem.
[[noreturn]] void ThrowFileError(std::string_view fileName, std::string_view problem);

}  // namespace rastelo
