/*
 * Splits and joins paths as plain text, without asking the file system.
 */
#include "heightmap/filename.h"

namespace rastelo {

bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

SplitFileName SplitName(std::string_view fileName) {
  // Positions count from 1 and are 0 when the character is absent.
  std::size_t dot = 0;
  std::size_t separator = 0;
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    if (fileName[i] == '.') dot = i + 1;
    if (IsPathSeparator(fileName[i])) separator = i + 1;
  }
  SplitFileName split;
  split.Path = fileName.substr(0, separator);
  // For "d/a.plt", separator is 2 and dot is 4, so one character, "a", is taken from index 2. For
  // ".plt" dot is 1 and separator 0, so the name stays empty.
  if (dot > separator + 1) split.Name = fileName.substr(separator, dot - separator - 1);
  split.Extension = LowerCase(dot == 0 ? fileName : fileName.substr(dot - 1));
  return split;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += kPathSeparator;
  path += name;
  return path;
}

}  // namespace rastelo
