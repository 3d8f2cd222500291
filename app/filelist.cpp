#include "app/filelist.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "heightmap/errors.h"

namespace rastelo {

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 16;

// How a message names the list.
std::string ListName(const std::string& listName) {
  return listName == "-" ? "the standard input" : '"' + Printable(listName) + '"';
}

[[noreturn]] void ThrowListError(const std::string& listName, const std::string& problem) {
  throw Error(ListName(listName) + ": " + problem);
}

// The whole list. A pipe or terminal delivers it in pieces, so it is read
// until its end rather than by its size.
std::string ReadAll(const std::string& listName) {
  const bool standardInput = listName == "-";
  const int fd = standardInput ? STDIN_FILENO : ::open(listName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    ThrowListError(listName, "cannot open the file list: " + std::string(std::strerror(errno)));
  std::string bytes;
  int error = 0;
  for (;;) {
    const std::size_t used = bytes.size();
    bytes.resize(used + kBlockBytes);
    const ssize_t got = ::read(fd, bytes.data() + used, kBlockBytes);
    if (got < 0 && errno == EINTR) {
      bytes.resize(used);
      continue;
    }
    bytes.resize(used + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got <= 0) {
      if (got < 0) error = errno;
      break;
    }
  }
  if (!standardInput) ::close(fd);
  if (error != 0)
    ThrowListError(listName, "cannot read the file list: " + std::string(std::strerror(error)));
  return bytes;
}

}  // namespace

std::vector<std::string> ReadFileList(const std::string& listName, bool nulSeparated) {
  const std::string bytes = ReadAll(listName);
  if (!nulSeparated) {
    if (const std::size_t nul = bytes.find('\0'); nul != std::string::npos)
      ThrowListError(listName, "the file list holds a NUL byte (at byte " +
                                   std::to_string(nul + 1) +
                                   "); give -0 to read a list of NUL-separated names");
  }
  const char separator = nulSeparated ? '\0' : '\n';
  std::vector<std::string> paths;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find(separator);
    std::string_view path = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!nulSeparated && path.ends_with('\r')) path.remove_suffix(1);
    if (!path.empty()) paths.emplace_back(path);
  }
  return paths;
}

}  // namespace rastelo
