/*
 * Names an existing file by device and inode, since inode numbers repeat across devices, and falls
 * back to a resolved absolute path when stat fails, with prefixes separating both kinds.
 */
#include "heightmap/fileidentity.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace rastelo {

std::string FileIdentity(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) == 0)
    return "inode " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  if (error) return "path " + path;
  auto resolved = std::filesystem::weakly_canonical(absolute, error);
  return "path " + (error ? absolute.lexically_normal() : resolved).string();
}

}  // namespace rastelo
