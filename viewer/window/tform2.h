#pragma once
// The viewer window Form2: the OpenGL view on the left and the control column
// on the right (viewer/viewlayout.h). It holds no behaviour of its own:
// events go to the ViewerController (viewer/viewercontroller.h), whose
// values the widgets mirror, and "redraw now" paints the view
// synchronously. Created hidden; ShowFile shows it, centred at its first
// showing and with the keyboard. Closing hides it, cancels a read going on
// and frees the surface's vertex buffers.
//
// "Save as BMP" never writes over a file of the main list or under the name
// of a file type Rastelo reads, asks before it replaces any other file, and
// offers the picture saved last again for the same file, which it then
// replaces without asking.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "qtglue/dialogs.h"
#include "readers/loadhooks.h"
#include "viewer/links.h"
#include "viewer/viewercontroller.h"

namespace rastelo {

class ControlPanel;
class SurfaceView;

// The types of the picture save dialog; the first is selected first.
const std::vector<FileType>& PictureTypes();

class TForm2 : public QWidget, public ViewerLink {
  Q_OBJECT
 public:
  explicit TForm2(MainWindowLink& main, QWidget* parent = nullptr);
  ~TForm2() override;

  // The progress window and event processing of slow reads (PT3 files).
  void SetLoadHooks(LoadHooks hooks) { viewer_.SetLoadHooks(std::move(hooks)); }
  // Replaces the message boxes and the save dialog (tests answer them).
  void SetDialogs(Dialogs& dialogs) { dialogs_ = &dialogs; }

  void ShowFile(const std::string& fileName) override;
  void SetNextFileEnabled(bool enabled) override;
  void SetLastFileEnabled(bool enabled) override;
  void CancelRead() override;

  ViewerController& Controller() { return viewer_; }

  // What "Calibration..." asks: the setting to try, from the one in force,
  // or nothing when the user cancels. The CalibrationDialog by default;
  // tests answer it themselves.
  using CalibrationAsker =
      std::function<std::optional<CalibrationSetting>(const CalibrationSetting& current)>;
  void SetCalibrationAsker(CalibrationAsker asker) { askCalibration_ = std::move(asker); }
  SurfaceView& View() { return *view_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  struct SavedPicture {
    std::string name;  // the picture file
    std::string of;    // the file shown in it
  };

  void Mirror();
  void savebmpClick();
  // Asks for a calibration until the controller takes one or the user
  // cancels; a refused one is offered again as the user left it.
  void calibrateClick();
  // Asks for the picture's name until the user gives one that may be
  // written, or cancels.
  std::optional<std::string> AskPictureName();

  MainWindowLink& main_;
  QtDialogs qtDialogs_;
  Dialogs* dialogs_;
  ViewerController viewer_;
  SurfaceView* view_;
  ControlPanel* panel_;
  bool placed_ = false;  // centred on the desktop at the first showing
  std::optional<SavedPicture> lastPicture_;
  CalibrationAsker askCalibration_;
};

}  // namespace rastelo
