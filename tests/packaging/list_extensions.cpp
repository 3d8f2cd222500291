// Prints every extension of the reader table, one a line, so that scripts can
// check that the desktop entry and the file types cover every input format.
// With --examples, each extension is followed by a blank and the name of
// its format's example (rastelo-gen examples).

#include <cstdio>
#include <string_view>

#include "readers/readertable.h"

int main(int argc, char** argv) {
  const bool examples = argc == 2 && std::string_view(argv[1]) == "--examples";
  for (const auto& reader : rastelo::ReaderTable()) {
    std::printf("%.*s", static_cast<int>(reader.extension.size()), reader.extension.data());
    if (examples)
      std::printf(" %.*s", static_cast<int>(reader.format->example.size()),
                  reader.format->example.data());
    std::printf("\n");
  }
  return 0;
}
