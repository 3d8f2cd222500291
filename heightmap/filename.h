#pragma once
// Splitting an input path into folder, base name and extension, the way the
// output names and the parameter-file names of the formats are formed.

#include <string>
#include <string_view>

namespace rastelo {

bool IsPathSeparator(char c);

// The separator put between a folder and a name.
inline constexpr char kPathSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

struct SplitFileName {
  std::string Path;       // folder with its trailing separator, or empty
  std::string Name;       // base name between the last separator and the last "."
  std::string Extension;  // from the last "." on, lower-cased; the whole path if there is no "."
};

SplitFileName SplitName(std::string_view fileName);

// Lower-cases the ASCII letters; other bytes stay as they are.
std::string LowerCase(std::string_view text);

// folder + separator + name. A folder that already ends in a separator gets
// a second one, as typed.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace rastelo
