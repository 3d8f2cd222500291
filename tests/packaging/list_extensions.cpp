// Prints every extension of the reader table, one a line, so that scripts can
// check that the desktop entry and the file types cover every input format.

#include <cstdio>

#include "readers/readertable.h"

int main() {
  for (const auto& reader : rastelo::ReaderTable())
    std::printf("%.*s\n", static_cast<int>(reader.extension.size()), reader.extension.data());
  return 0;
}
