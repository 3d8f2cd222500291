// A program started with closed standard streams gets them back on
// /dev/null before it opens any file.

#include "app/standardstreams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace rastelo {
namespace {

bool IsDevNull(int fd) {
  struct stat stream, null;
  return ::fstat(fd, &stream) == 0 && ::stat("/dev/null", &null) == 0 &&
         stream.st_rdev == null.st_rdev && S_ISCHR(stream.st_mode);
}

// Each case closes some of the descriptors 0, 1 and 2 in a child process;
// after the call every one is open, the closed ones on /dev/null, and the
// next file opened gets a higher number.
TEST(StandardStreams, ClosedOnesAreOpenedOnDevNull) {
  const std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {1, 2}, {0, 1, 2}, {0, 2}};
  for (const auto& closed : cases) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child reports through its exit status only.
      for (int fd : closed) ::close(fd);
      if (!EnsureStandardStreams()) ::_exit(10);
      for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1) ::_exit(20 + fd);
        bool wasClosed = false;
        for (int c : closed) wasClosed = wasClosed || c == fd;
        if (wasClosed && !IsDevNull(fd)) ::_exit(30 + fd);
      }
      const int file = ::open("/dev/null", O_RDONLY);
      ::_exit(file > 2 ? 0 : 40);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace rastelo
