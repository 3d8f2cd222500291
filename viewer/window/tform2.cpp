#include "viewer/window/tform2.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QScreen>

#include "viewer/gl/painter.h"
#include "viewer/gl/savepicture.h"
#include "viewer/picturename.h"
#include "viewer/window/controlpanel.h"
#include "viewer/window/surfaceview.h"

namespace rastelo {

namespace {

char UsersDecimalSeparator() {
  const QString point = QLocale().decimalPoint();
  return point.size() == 1 && point[0].unicode() < 128 ? static_cast<char>(point[0].unicode())
                                                       : '.';
}

// File names and the messages that name them come in the system's encoding.
QString Text(std::string_view text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TForm2::TForm2(MainWindowLink& main, QWidget* parent)
    : QWidget(parent, Qt::Window),
      dialogs_(this),
      prompts_(&dialogs_),
      viewer_(main,
              {[this] {
                 Mirror();
                 view_->RedrawNow();
               },
               [this](std::string_view text, std::string_view caption) {
                 prompts_->ShowError(Text(text), Text(caption));
               }},
              UsersDecimalSeparator()) {
  setObjectName("Form2");
  view_ = new SurfaceView(viewer_, this);
  view_->setObjectName("OpenGLControl1");
  panel_ = new ControlPanel(
      viewer_, [this] { Mirror(); }, this);
  connect(panel_->SaveButton(), &QPushButton::clicked, this, [this] { savebmpClick(); });
  connect(view_, &SurfaceView::Painted, this, [this] { Mirror(); });
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_, 1);
  layout->addWidget(panel_);
  resize(716, 495);
  setMinimumSize(500, 400);
  view_->setFocus();
}

// The view and the panel use the controller, a member that goes before the
// base class would delete them; they go first.
TForm2::~TForm2() {
  delete view_;
  delete panel_;
}

void TForm2::Mirror() {
  const ViewerControls& controls = viewer_.Controls();
  panel_->Mirror(controls);
  const QString caption = Text(controls.caption);
  if (windowTitle() != caption) setWindowTitle(caption);
  if (controls.visible && !isVisible()) {
    if (!placed_) {
      if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
      placed_ = true;
    }
    show();  // a window that is already visible stays where it is
  }
}

void TForm2::ShowFile(const std::string& fileName) {
  viewer_.ShowFile(fileName);
  Mirror();
}

void TForm2::SetNextFileEnabled(bool enabled) {
  viewer_.SetNextFileEnabled(enabled);
  Mirror();
}

void TForm2::SetLastFileEnabled(bool enabled) {
  viewer_.SetLastFileEnabled(enabled);
  Mirror();
}

void TForm2::closeEvent(QCloseEvent* event) {
  if (view_->context()) {
    view_->makeCurrent();
    DeleteSurfaceList();
    view_->doneCurrent();
  }
  viewer_.FormClose();
  Mirror();
  event->accept();  // hidden, not destroyed: the state stays
}

void TForm2::savebmpClick() {
  const PictureProposal proposal = ProposePictureName(viewer_.State().FileName);
  const QString chosen = prompts_->AskPictureName(Text(proposal.folder), Text(proposal.name));
  if (chosen.isEmpty() || !view_->context()) return;
  view_->makeCurrent();
  try {
    // The picture is the current view in full, even when the last frame was
    // a coarse one drawn while the user was turning.
    view_->PaintFullFrame();
    SavePicture(chosen.toLocal8Bit().toStdString());
  } catch (const std::exception& e) {
    prompts_->ShowError(QString::fromLocal8Bit(e.what()), "Error");
  }
  view_->doneCurrent();
}

}  // namespace rastelo
