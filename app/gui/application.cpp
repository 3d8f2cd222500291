#include "app/gui/application.h"

#include <exception>

#include "app/gui/userdialogs.h"

namespace rastelo {

RasteloApplication::RasteloApplication(int& argc, char** argv, UserDialogs& dialogs)
    : QApplication(argc, argv), dialogs_(dialogs) {}

bool RasteloApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    dialogs_.Message(activeWindow(), QString::fromLocal8Bit(error.what()), "Error",
                     MessageIcon::Error);
  }
  return false;
}

}  // namespace rastelo
