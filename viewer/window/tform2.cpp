#include "viewer/window/tform2.h"

namespace rastelo {

TForm2::TForm2(MainWindowLink& main, QWidget* parent) : QWidget(parent), main_(main) {}

void TForm2::ShowFile(const std::string&) {}
void TForm2::SetNextFileEnabled(bool) {}
void TForm2::SetLastFileEnabled(bool) {}

}  // namespace rastelo
