/*
 * Implements the viewer window as glue between Qt events, the controller, the drawing view and the
 * control panel. A click or an outside call goes to the controller first, and Mirror then copies
 * the controller's values into the widgets and shows the window when they ask for it. Redraw
 * requests take the same path with a frame drawn before the mirroring. Saving a picture runs
 * through checks, a naming dialog, a full frame and only then the write, with the view's context
 * current just for the last two.
 */
#include "viewer/window/tform2.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <filesystem>
#include <system_error>

#include "heightmap/errors.h"
#include "heightmap/fileidentity.h"
#include "heightmap/filename.h"
#include "qtglue/text.h"
#include "qtglue/windows.h"
#include "viewer/gl/savepicture.h"
#include "viewer/picturename.h"
#include "viewer/viewlayout.h"
#include "viewer/window/calibrationdialog.h"
#include "viewer/window/controlpanel.h"
#include "viewer/window/surfaceview.h"

namespace rastelo {

namespace {

// Falls back to a point when the locale's separator is not one ASCII character: "," is returned as
// it is, while the Arabic separator U+066B (1643, not below 128) gives '.'.
char UsersDecimalSeparator() {
  const QString point = QLocale().decimalPoint();
  return point.size() == 1 && point[0].unicode() < 128 ? static_cast<char>(point[0].unicode())
                                                       : '.';
}

// Looks at the name itself without following a link, so a symbolic link whose target is gone still
// counts as existing. The error code keeps a failing lookup from throwing.
bool Exists(const std::string& fileName) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(fileName, error));
}

}  // namespace

const std::vector<FileType>& PictureTypes() {
  static const std::vector<FileType> types{
      {"BMP-Bilder *.bmp", {"*.bmp"}},
      {"PNG-Bilder *.png", {"*.png"}},
      {"Alle Dateien *.*", {"*"}},
  };
  return types;
}

TForm2::TForm2(MainWindowLink& main, QWidget* parent)
    : QWidget(parent, Qt::Window),
      main_(main),
      dialogs_(&qtDialogs_),
      viewer_(main,
              {[this] {
                 // Drawn first: a window that Mirror shows draws its first
                 // frame itself.
                 view_->RedrawNow();
                 Mirror();
               },
               [this](std::string_view text, std::string_view) {
                 // dialogs_ is read when the message comes, so a replacement given to SetDialogs
                 // later is used here too.
                 dialogs_->Message(this, DisplayText(text), MessageKind::Error);
               }},
              UsersDecimalSeparator()) {
  setObjectName("Form2");
  view_ = new SurfaceView(viewer_, this);
  view_->setObjectName("OpenGLControl1");
  panel_ = new ControlPanel(
      viewer_, [this] { Mirror(); }, this);
  connect(panel_->SaveButton(), &QPushButton::clicked, this, [this] { savebmpClick(); });
  connect(panel_->CalibrateButton(), &QPushButton::clicked, this, [this] { calibrateClick(); });
  connect(view_, &SurfaceView::Painted, this, [this] { Mirror(); });
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_, 1);
  layout->addWidget(panel_);
  resize(kViewerWidth, kViewerHeight);
  setMinimumSize(kViewerMinimumWidth, kViewerMinimumHeight);
  view_->setFocus();
}

// The view and the panel use the controller, a member that goes before the
// base class would delete them; they go first.
TForm2::~TForm2() {
  // Deleting a child takes it out of its parent's list, so the QWidget destructor does not delete
  // it a second time.
  delete view_;
  delete panel_;
}

// Safe to call repeatedly: the caption is set only when it differs, and a visible window is not
// shown again. It never hides the window; closing does that.
void TForm2::Mirror() {
  const ViewerControls& controls = viewer_.Controls();
  panel_->Mirror(controls);
  const QString caption = DisplayText(controls.caption);
  if (windowTitle() != caption) setWindowTitle(caption);
  if (controls.visible && !isVisible()) {
    // Centred only once, so a window closed and shown again is not moved back to the centre.
    if (!placed_) {
      CentreOnScreen(*this);
      placed_ = true;
    }
    show();  // a window that is already visible stays where it is
    // Its keys work at once, also where no window manager hands it the focus.
    raise();
    activateWindow();
    view_->setFocus();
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

void TForm2::CancelRead() {
  viewer_.CancelRead();
}

// The window still counts as visible during this event, so the Mirror call here cannot show it
// again.
void TForm2::closeEvent(QCloseEvent* event) {
  view_->ReleaseSurface();
  viewer_.FormClose();
  Mirror();
  event->accept();  // hidden, not destroyed: the state stays
}

std::optional<std::string> TForm2::AskPictureName() {
  const std::string& shown = viewer_.State().FileName;
  // Saving the same file again offers the picture saved last, so that
  // saving it anew stays one click.
  const std::string proposal =
      lastPicture_ && lastPicture_->of == shown ? lastPicture_->name : ProposePictureName(shown);
  FileRequest request;
  request.title = "Datei sichern als";
  request.types = PictureTypes();
  request.defaultSuffix = "bmp";
  request.folder = SplitName(proposal).Path;
  // Relies on Path being the leading part of the proposal, separator included: with "/maps/" (6
  // characters), "/maps/alps.bmp" leaves "alps.bmp".
  request.name = proposal.substr(request.folder.size());

  std::vector<std::string> listed;
  for (int i = 0; i < main_.EntryCount(); ++i) listed.push_back(main_.Entry(i));
  for (;;) {
    const std::optional<std::string> chosen = dialogs_->SaveFile(this, request);
    if (!chosen) return std::nullopt;
    // Asked again, the dialog opens where the user was.
    const SplitFileName place = SplitName(*chosen);
    request.folder = place.Path;
    request.name = chosen->substr(place.Path.size());
    if (const std::string refusal = PictureRefusal(*chosen, listed); !refusal.empty()) {
      dialogs_->Message(this, DisplayText(refusal), MessageKind::Error);
      continue;
    }
    const bool savedHereLast =
        lastPicture_ && FileIdentity(lastPicture_->name) == FileIdentity(*chosen);
    // The tests run from left to right, so the question appears only for an existing file other
    // than the picture saved last. A "no" returns to the dialog with the name just chosen.
    if (!savedHereLast && Exists(*chosen) &&
        !dialogs_->Ask(this, request.title, ReplaceQuestion(*chosen)))
      continue;
    return chosen;
  }
}

void TForm2::calibrateClick() {
  CalibrationSetting setting = viewer_.Controls().calibration;
  for (;;) {
    std::optional<CalibrationSetting> chosen;
    if (askCalibration_) {
      chosen = askCalibration_(setting);
    } else {
      CalibrationDialog dialog(setting, *dialogs_, this);
      if (dialog.exec() == QDialog::Accepted) chosen = dialog.Setting();
    }
    if (!chosen) break;
    setting = *chosen;
    // True means the controller took the setting; otherwise the loop asks again, starting from the
    // refused values.
    if (viewer_.SetCalibration(setting)) break;
  }
  Mirror();
}

void TForm2::savebmpClick() {
  if (view_->PixelWidth() <= 0 || view_->PixelHeight() <= 0) {
    dialogs_->Message(this,
                      QString("The view is %1 x %2 pixels, so there is no picture to save; "
                              "make the window larger.")
                          .arg(view_->PixelWidth())
                          .arg(view_->PixelHeight()),
                      MessageKind::Error);
    return;
  }
  if (const std::string& why = view_->ContextError(); !why.empty()) {
    dialogs_->Message(this, DisplayText("The viewer " + why), MessageKind::Error);
    return;
  }
  const std::optional<std::string> chosen = AskPictureName();
  if (!chosen || !view_->MakeCurrent()) return;
  try {
    // The picture is the current view in full, even when the last frame was
    // a coarse one drawn while the user was turning.
    view_->PaintFullFrame();
    // Reads the frame that PaintFullFrame left bound, so no other drawing may come between the two
    // calls.
    SavePicture(*chosen);
    // Reached only when nothing was thrown, so a failed save leaves the earlier picture as the one
    // to propose.
    lastPicture_ = SavedPicture{*chosen, viewer_.State().FileName};
  } catch (const std::exception& e) {
    dialogs_->Message(this, DisplayText(AboutFile(*chosen, e.what())), MessageKind::Error);
  }
  view_->DoneCurrent();
}

}  // namespace rastelo
