/*
 * Passes events to Qt's own delivery and turns a std::exception that escapes it into an error
 * message over the active window, reporting the event as not handled.
 */
#include "app/gui/application.h"

#include <exception>

#include "qtglue/dialogs.h"
#include "qtglue/text.h"

namespace rastelo {

RasteloApplication::RasteloApplication(int& argc, char** argv, Dialogs& dialogs)
    : QApplication(argc, argv), dialogs_(dialogs) {}

bool RasteloApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    dialogs_.Message(activeWindow(), DisplayText(error.what()), MessageKind::Error);
  }
  return false;
}

}  // namespace rastelo
