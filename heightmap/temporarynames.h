#pragma once
// Named temporary files that must not outlive an interrupted program. While a
// name is registered, SIGINT, SIGTERM and SIGHUP remove the file before the
// signal takes its usual course. Nothing can remove it after `kill -9`; that
// is why outputs are created unnamed wherever the file system allows it, and
// why a later run into the same folder removes what a killed one left.
//
// A temporary name is ".rastelo-HOST-RANDOM.part": HOST is this machine's
// boot (the kernel's boot id, the same for every container and PID
// namespace on it, different for every other host sharing a network folder),
// RANDOM 64 bits from the system's random source, so that tasks in separate
// PID namespaces or on separate hosts never pick one name; a name that is
// taken all the same is the caller's cue to ask for another.
//
// While its owner lives, a temporary file is held under an exclusive lock
// (`HoldAsLive`) taken before the file gets its name; the system releases it
// however the owner ends. `RemoveLeftTemporaries` removes only files of this
// host whose lock it can take, so never another live task's file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace rastelo {

// A fresh temporary name in `folder` ("." for the working folder).
std::string TemporaryName(const std::string& folder);

// Takes the lock that marks the open file `fd` as its owner's, alive.
// Returns false where the file system has no locks; such a file is never
// removed by others.
bool HoldAsLive(int fd);

// Removes the temporary files that dead tasks of this host left in `folder`,
// once per folder and process; failures are ignored (nothing depends on it).
void RemoveLeftTemporaries(const std::string& folder);

// Tests replace the random part of the names; nullptr restores the system's.
void SetTemporaryRandomForTesting(std::function<std::uint64_t()> source);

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
