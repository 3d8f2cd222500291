#pragma once
// The viewer window Form2: the OpenGL view on the left and the control column
// on the right. It holds no behaviour of its own: events go to the
// ViewerController (viewer/viewercontroller.h), whose values the widgets
// mirror, and "redraw now" paints the view synchronously. Created hidden;
// ShowFile shows it. Closing hides it and deletes the surface's display
// lists.

#include <QWidget>
#include <memory>

#include "readers/loadhooks.h"
#include "viewer/links.h"
#include "viewer/viewercontroller.h"
#include "viewer/window/viewerprompts.h"

namespace rastelo {

class ControlPanel;
class SurfaceView;

class TForm2 : public QWidget, public ViewerLink {
  Q_OBJECT
 public:
  explicit TForm2(MainWindowLink& main, QWidget* parent = nullptr);
  ~TForm2() override;

  // The progress window and event processing of slow reads (PT3 files).
  void SetLoadHooks(LoadHooks hooks) { viewer_.SetLoadHooks(std::move(hooks)); }
  // Replaces the message boxes and the save dialog (tests answer them).
  void SetPrompts(ViewerPrompts& prompts) { prompts_ = &prompts; }

  void ShowFile(const std::string& fileName) override;
  void SetNextFileEnabled(bool enabled) override;
  void SetLastFileEnabled(bool enabled) override;

  ViewerController& Controller() { return viewer_; }
  SurfaceView& View() { return *view_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Mirror();
  void savebmpClick();

  DialogPrompts dialogs_;
  ViewerPrompts* prompts_;
  ViewerController viewer_;
  SurfaceView* view_;
  ControlPanel* panel_;
  bool placed_ = false;  // centred on the desktop at the first showing
};

}  // namespace rastelo
