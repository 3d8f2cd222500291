// rastelo: the desktop program. Its main window collects instrument files,
// converts them with START and opens the surface viewer on a double-clicked
// entry. `rastelo FILE...` starts with those files in the list.

#include <cstdio>
#include <string>
#include <vector>

#include "app/gui/application.h"
#include "app/gui/icon.h"
#include "app/gui/program.h"
#include "app/standardstreams.h"
#include "heightmap/errors.h"
#include "qtglue/dialogs.h"

namespace {

// The arguments as the bytes the system handed over: file names need not
// be valid UTF-8.
std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace

int main(int argc, char** argv) {
  // Started with a standard stream closed, the first files opened would get
  // its descriptor and receive output meant for it.
  rastelo::EnsureStandardStreams();
  // Answered before anything opens the display, so they work without one.
  const rastelo::CommandLine early = rastelo::ParseCommandLine(Arguments(argc, argv));
  if (early.version) {
    std::printf("rastelo %s\n", RASTELO_VERSION);
    return 0;
  }
  if (early.help) {
    std::fputs(rastelo::kUsage, stdout);
    return 0;
  }

  rastelo::QtDialogs dialogs;
  rastelo::RasteloApplication application(argc, argv, dialogs);
  application.setApplicationName("Rastelo");
  application.setWindowIcon(rastelo::RasteloIcon());

  // Qt has taken its own options out of argv.
  const rastelo::CommandLine line = rastelo::ParseCommandLine(Arguments(argc, argv));
  if (!line.unknownOption.empty()) {
    std::fprintf(stderr, "rastelo: unknown option %s\n%s",
                 rastelo::Printable(line.unknownOption).c_str(), rastelo::kUsage);
    return 2;
  }

  rastelo::ProgramWindows windows(dialogs);
  windows.form1.AppendEntries(line.files);
  windows.form1.show();
  return application.exec();
}
