#include "app/gui/program.h"

#include <QUrl>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "qtglue/text.h"

namespace rastelo {

namespace {

// A file: URL as typed or handed over; bytes beyond ASCII, which a URL
// should hold as escapes, are escaped first.
std::optional<std::string> UrlFileName(const std::string& argument) {
  QByteArray encoded;
  for (char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || byte <= 0x20) {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      encoded += escape;
    } else {
      encoded += c;
    }
  }
  return LocalFileName(QUrl::fromEncoded(encoded, QUrl::TolerantMode));
}

std::string AbsoluteFileName(const std::string& argument) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(argument, error);
  return error ? argument : absolute.lexically_normal().native();
}

}  // namespace

ProgramWindows::ProgramWindows(Dialogs& dialogs) : form1(dialogs), form2(form1) {
  form1.setWindowTitle("Rastelo");
  form1.ConnectViewer(form2);
  form1.ConnectProgressWindow(probar);
  form2.SetDialogs(dialogs);
  // The viewer reads PT3 files with the same progress window and event
  // processing as a conversion run.
  form2.SetLoadHooks(probar.Hooks());
  // The program runs until the main window closes, even while the viewer
  // window is still open.
  form2.setAttribute(Qt::WA_QuitOnClose, false);
  form2.hide();
  probar.hide();
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool onlyFiles = false;
  for (const std::string& argument : arguments) {
    if (!onlyFiles && argument == "--") {
      onlyFiles = true;
    } else if (!onlyFiles && argument == "--version") {
      line.version = true;
    } else if (!onlyFiles && (argument == "--help" || argument == "-h")) {
      line.help = true;
    } else if (!onlyFiles && argument.starts_with('-') && argument != "-") {
      if (line.unknownOption.empty()) line.unknownOption = argument;
    } else if (argument.starts_with("file:")) {
      if (std::optional<std::string> file = UrlFileName(argument)) line.files.push_back(*file);
    } else {
      line.files.push_back(AbsoluteFileName(argument));
    }
  }
  return line;
}

}  // namespace rastelo
