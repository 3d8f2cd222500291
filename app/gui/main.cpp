// rastelo: the desktop program. Its main window collects instrument files,
// converts them with START and opens the surface viewer on a double-clicked
// entry. `rastelo FILE...` starts with those files in the list.

#include <QFile>
#include <QStringList>
#include <cstdio>

#include "app/gui/application.h"
#include "app/gui/icon.h"
#include "app/gui/program.h"
#include "app/gui/userdialogs.h"
#include "app/standardstreams.h"

namespace {

QStringList Arguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
  return arguments;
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
  if (!line.unknownOption.isEmpty()) {
    std::fprintf(stderr, "rastelo: unknown option %s\n%s",
                 QFile::encodeName(line.unknownOption).constData(), rastelo::kUsage);
    return 2;
  }

  rastelo::ProgramWindows windows(dialogs);
  windows.form1.AppendEntries(line.files);
  windows.form1.show();
  return application.exec();
}
