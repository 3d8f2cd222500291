#pragma once
// The program's windows and command line. The windows are created in the
// order of the program's start: the main window Form1, then the viewer
// window Form2 and the progress window probar, both hidden, and connected to
// each other. Only closing Form1 ends the program.

#include <string>
#include <vector>

#include "app/gui/mainform.h"
#include "app/gui/probar.h"
#include "viewer/window/tform2.h"

namespace rastelo {

class ProgramWindows {
 public:
  explicit ProgramWindows(Dialogs& dialogs);
  ProgramWindows(const ProgramWindows&) = delete;
  ProgramWindows& operator=(const ProgramWindows&) = delete;

  TForm1 form1;
  TForm2 form2;
  Tprobar probar;
};

struct CommandLine {
  bool version = false;
  bool help = false;
  std::string unknownOption;       // the first argument that looks like an option we do not know
  std::vector<std::string> files;  // full paths as bytes, in order
};

// Reads the arguments after the program name, as the bytes the system
// handed over: "--version", "--help" or "-h", and files as plain paths
// (relative ones taken from the working folder) or file: URLs, as a file
// manager hands them over (percent escapes decoded byte by byte). After
// "--" every argument is a file.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

inline constexpr const char* kUsage =
    "Usage: rastelo [FILE...]\n"
    "Opens the Rastelo window with FILE... in its file list, in order.\n"
    "  --version   print the version and exit\n"
    "  --help      print this text and exit\n";

}  // namespace rastelo
