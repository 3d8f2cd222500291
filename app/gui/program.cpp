#include "app/gui/program.h"

#include <QFileInfo>
#include <QUrl>

namespace rastelo {

ProgramWindows::ProgramWindows(UserDialogs& dialogs) : form1(dialogs), form2(form1) {
  form1.setWindowTitle("Rastelo");
  form1.ConnectViewer(form2);
  form1.ConnectProgressWindow(probar);
  // The viewer reads PT3 files with the same progress window and event
  // processing as a conversion run.
  form2.SetLoadHooks(probar.Hooks());
  // The program runs until the main window closes, even while the viewer
  // window is still open.
  form2.setAttribute(Qt::WA_QuitOnClose, false);
  form2.hide();
  probar.hide();
}

CommandLine ParseCommandLine(const QStringList& arguments) {
  CommandLine line;
  bool onlyFiles = false;
  for (const QString& argument : arguments) {
    if (!onlyFiles && argument == "--") {
      onlyFiles = true;
    } else if (!onlyFiles && argument == "--version") {
      line.version = true;
    } else if (!onlyFiles && (argument == "--help" || argument == "-h")) {
      line.help = true;
    } else if (!onlyFiles && argument.startsWith('-') && argument != "-") {
      if (line.unknownOption.isEmpty()) line.unknownOption = argument;
    } else if (argument.startsWith("file:")) {
      line.files << QUrl(argument).toLocalFile();
    } else {
      line.files << QFileInfo(argument).absoluteFilePath();
    }
  }
  return line;
}

}  // namespace rastelo
