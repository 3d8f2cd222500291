// The desktop program rastelo. Placeholder until the main window exists.
#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  return 0;
}
