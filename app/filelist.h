#pragma once
// Lists of input files for batches too long for a command line: one path per
// line (as `find` or `ls` print them), or separated by NUL bytes (as `find
// -print0` prints them, for names that hold line breaks), read from a file,
// a pipe or the standard input.

#include <string>
#include <vector>

namespace rastelo {

// The paths of the list `listName` in their order; "-" reads the standard
// input. Empty entries are skipped. In a list of lines, one CR before each
// line end is dropped, so that lists written on Windows work. Relative paths
// are kept as they are: they name files from the current folder, as on the
// command line.
// Throws an Error naming the list when it cannot be read, and when a list of
// lines holds a NUL byte: that is a NUL-separated list read as lines, whose
// names would otherwise run together into one.
std::vector<std::string> ReadFileList(const std::string& listName, bool nulSeparated);

}  // namespace rastelo
