#include "readers/parameterfile.h"

#include <sys/stat.h>

#include <cctype>

namespace rastelo {

namespace {

bool Exists(const std::string& name) {
  struct stat status;
  return ::lstat(name.c_str(), &status) == 0;
}

}  // namespace

std::string WithUpperCaseExtension(std::string_view name) {
  std::string upper(name);
  const std::size_t dot = upper.rfind('.');
  const std::size_t slash = upper.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return upper;
  for (std::size_t i = dot; i < upper.size(); ++i)
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
  return upper;
}

std::optional<InputFile> OpenParameterFile(std::string& name, std::string* whyNot) {
  if (auto file = InputFile::TryOpen(name, whyNot)) return file;
  // A file of that name that cannot be read is the one meant, and its
  // reason stands; only a name that nothing has is tried in upper case.
  std::string found = ExistingParameterFile(name);
  if (found == name) return std::nullopt;
  name = std::move(found);
  return InputFile::TryOpen(name, whyNot);
}

std::string ExistingParameterFile(const std::string& name) {
  if (Exists(name)) return name;
  std::string upper = WithUpperCaseExtension(name);
  return Exists(upper) ? upper : name;
}

std::vector<std::string> ParameterFileSpellings(const std::string& name) {
  if (name.empty()) return {};
  std::vector<std::string> spellings{name};
  if (std::string upper = WithUpperCaseExtension(name); upper != name)
    spellings.push_back(std::move(upper));
  return spellings;
}

}  // namespace rastelo
