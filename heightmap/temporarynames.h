#pragma once
// Named temporary files that must not outlive an interrupted program. While a
// name is registered, SIGINT, SIGTERM and SIGHUP remove the file before the
// signal takes its usual course. Nothing can remove it after `kill -9`; that
// is why outputs are created unnamed wherever the file system allows it.

#include <cstddef>
#include <string>

namespace rastelo {

class RegisteredTemporary {
 public:
  // Registers `path` for removal on a terminating signal. Paths beyond the
  // registry's room (very long ones, or more than a few hundred at once) are
  // not registered; they are still removed on every ordinary path.
  explicit RegisteredTemporary(const std::string& path);
  RegisteredTemporary(const RegisteredTemporary&) = delete;
  RegisteredTemporary& operator=(const RegisteredTemporary&) = delete;
  // Unregisters the path (the file itself is the owner's business).
  ~RegisteredTemporary();

 private:
  std::ptrdiff_t slot_ = -1;
};

}  // namespace rastelo
