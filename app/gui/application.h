#pragma once
// The program's application object. An error that leaves an event handler
// of any window would otherwise end the program; here it is shown in a
// message box (caption "Error") with its own message, and the event loop
// goes on. The windows' own handlers report their errors themselves; this
// is the last resort for the rest.

#include <QApplication>

namespace rastelo {

class Dialogs;

class RasteloApplication : public QApplication {
 public:
  RasteloApplication(int& argc, char** argv, Dialogs& dialogs);

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  Dialogs& dialogs_;
};

}  // namespace rastelo
