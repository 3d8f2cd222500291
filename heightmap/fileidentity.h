#pragma once
// What a path really names, so that two paths can be told to be one file:
// "d/a.txt", "l/a.txt" with l a symbolic link to d, "./d/../d/a.txt" and a
// hard link all name the same file.

#include <string>

namespace rastelo {

// The device and inode of an existing file, or, for a file not yet made, its
// folder resolved through every link followed by its name. Equal identities
// mean one file.
std::string FileIdentity(const std::string& path);

}  // namespace rastelo
