// Prints every extension of the reader table, one a line, so that scripts can
// check that the desktop entry and the file types cover every input format;
// the numbered endings' row prints one of them, ".001". With --examples,
// each extension is followed by a blank and the name of its format's
// example (rastelo-gen examples), with --generators by its format's kind of
// rastelo-gen; with --globs, each row's file-type glob
// is printed instead ("*.spm"), for every row but the numbered endings',
// whose files the file types know by their start text alone. With --names,
// each format's name is printed once instead.

#include <cstdio>
#include <string_view>

#include "readers/format.h"
#include "readers/readertable.h"

int main(int argc, char** argv) {
  const bool examples = argc == 2 && std::string_view(argv[1]) == "--examples";
  const bool generators = argc == 2 && std::string_view(argv[1]) == "--generators";
  const bool globs = argc == 2 && std::string_view(argv[1]) == "--globs";
  if (argc == 2 && std::string_view(argv[1]) == "--names") {
    for (const rastelo::FormatDeclaration* format : rastelo::Formats())
      std::printf("%.*s\n", static_cast<int>(format->name.size()), format->name.data());
    return 0;
  }
  for (const auto& reader : rastelo::ReaderTable()) {
    if (globs && reader.numbered) continue;
    const std::string_view ending = reader.numbered && !globs ? ".001" : reader.extension;
    std::printf("%s%.*s", globs ? "*" : "", static_cast<int>(ending.size()), ending.data());
    if (examples || generators) {
      const std::string_view name = examples ? reader.format->example : reader.format->generator;
      std::printf(" %.*s", static_cast<int>(name.size()), name.data());
    }
    std::printf("\n");
  }
  return 0;
}
