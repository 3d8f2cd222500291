#include "app/standardstreams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace rastelo {

bool EnsureStandardStreams() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free descriptor, which is this one, as the
    // lower ones are open already.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      return false;
    }
  }
  return true;
}

}  // namespace rastelo
