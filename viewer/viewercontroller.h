#pragma once
// The viewer window's behaviour without the window: the state, the values of
// all controls, and the handlers that keep both in step. The Qt window only
// forwards events here and mirrors Controls() into its widgets.
//
// Change events cascade as in a desktop toolkit: setting a control to a new
// value raises its change handler at once, which writes the value into the
// state (and may set further controls); setting a control to the value it
// already holds raises nothing. Every user event ends with one synchronous
// redraw when anything it did asked for one ("redraw now"); the redraws that
// nested change handlers ask for are folded into that one, since the frames
// in between would only flash by.
//
// Invariants kept by every entry point: Faktor is finite and > 0, each angle
// lies in 0..360 once a key or control has been handled, every control
// value lies within its range, and a file is either shown completely (data,
// name, captions, selection, buttons) or not at all. A file that cannot be
// shown still becomes the place in the list that Next and Last step from,
// so that the user can step past it.
//
// A read locks the main window (MainWindowLink::ReadStarted) while it lets
// events through, and closing the window or CancelRead stops it at the
// reader's next yield: nothing of it is shown then.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "processing/lifetimes.h"
#include "readers/loadhooks.h"
#include "viewer/controls.h"
#include "viewer/links.h"
#include "viewer/viewerstate.h"

namespace rastelo {

struct ViewerHooks {
  std::function<void()> redrawNow;  // paint the view synchronously
  // A modal message box with an OK button and an error icon.
  std::function<void(std::string_view text, std::string_view caption)> showError;
};

class ViewerController {
 public:
  // `decimalSeparator` is the user's, for the rotation boxes. Runs InitVars
  // and sets every control from the state.
  ViewerController(MainWindowLink& main, ViewerHooks hooks, char decimalSeparator = '.');

  const ViewerState& State() const { return state_; }
  const ViewerControls& Controls() const { return controls_; }
  // A frame was drawn: the title warning says whether its title fit the view
  // ("too long" when not), and keeps what it said while the title is off.
  void TitleDrawn(TitleFit fit);

  // What long reads tell the GUI (progress window, event processing).
  void SetLoadHooks(LoadHooks hooks) { loadHooks_ = std::move(hooks); }

  // A character typed in the view (Esc is 27).
  void KeyPress(char character);
  // Mouse: a drag by (dx, dy) pixels with the left button turns the surface
  // about z (horizontal) and x (vertical); the wheel moves it nearer (steps > 0)
  // or farther. Both go through the key's synchronisation of controls.
  void Drag(int dx, int dy);
  void Wheel(double steps);

  // The user changed a control.
  void MoveBar(Axis axis, int position);
  // Typing in a rotation box: a number moves the bar and the angle at once,
  // but the text stays as typed until FinishBoxEdit.
  void EditBox(Axis axis, const std::string& text);
  // Editing the box ended (Enter, or the focus left it): its text becomes
  // the angle in the one-decimal format, or, when it is no number, the
  // bar's angle in the general format.
  void FinishBoxEdit(Axis axis);
  void EditSpin(Spin spin, double value);
  void SetShowTitle(bool ticked);
  void SetFullPath(bool ticked);
  void SetShowLight(bool ticked);
  void SetFontTitle(int item);
  void SetFontAxis(int item);
  // An item of the Level list (kLevelChoices): the shown file is shown again,
  // levelled so, at once, and so is every file stepped to after it.
  void SetLevel(int item);
  // Any levelling, for pictures drawn without the window (rastelo-convert
  // --level); images of counts too with `counts`.
  void SetLevelling(Levelling steps, bool counts = false);
  // An item of the Colour list (kColourChoices): the shown file is coloured
  // so at once, and so is every file stepped to after it. A lifetime without
  // a calibration, or with one made at another laser period than the shown
  // file's, colours nothing: the surface keeps its heights' colours and the
  // Z caption says why.
  void SetColour(int item);
  // The calibration of the lifetime colours. A reference file is read at
  // once; a setting that is wrong (an empty name, a lifetime below 0, a
  // modulation not above 0) or a reference that cannot calibrate is refused
  // with a message, and the calibration in force stays. Returns whether the
  // setting was taken; the shown file is coloured anew with it.
  bool SetCalibration(const CalibrationSetting& setting);

  // What colours the shown surface: the quantity and the range of it that
  // spans the colour table (values beyond a lifetime's robust range take the
  // colour of its ends); Heights while the surface has its heights' colours.
  struct Colouring {
    ColourBy by = ColourBy::Heights;
    double min = 0, max = 0;  // ns
  };
  const Colouring& ShownColouring() const { return colouring_; }
  void NextFileClick();
  void LastFileClick();
  // The window closes (its view has freed the surface's buffers); a read going
  // on is cancelled.
  void FormClose();

  // Loads and shows `fileName`, the entry AktFile of the main list. Returns
  // false, with the error shown (naming the file once) and the shown file as
  // it was, when the file cannot be shown, and without a message when the
  // read was cancelled. Ignored while another load is still reading.
  bool ShowFile(const std::string& fileName);
  // Stops the read going on, if any, at its next yield.
  void CancelRead();
  void SetNextFileEnabled(bool enabled) { controls_.nextfile = enabled; }
  void SetLastFileEnabled(bool enabled) { controls_.lastfile = enabled; }

 private:
  class UserEvent;
  enum class LoadResult { Shown, Failed, Cancelled };

  // Setters that raise the change handler when the value changes.
  void SetBar(Axis axis, int position);
  void SetBox(Axis axis, std::string text);
  void SetSpin(Spin spin, double value);
  void SetSpinFromState(Spin spin, long double value);
  // Change handlers.
  void BarChange(Axis axis);
  void BoxChange(Axis axis);
  void SpinChange(Spin spin);
  void WriteSpinToState(Spin spin);

  void Synchronise();  // after a key: limits, then every control from the state
  void StepFile(int direction);
  LoadResult Load(const std::string& fileName);
  // The colours of the shown file for the Colour item (the heights' own, or
  // a PT3 file's mean arrival times or lifetimes), and the Z caption with
  // their range or with what keeps them from being shown.
  void ApplyColours();
  // ApplyColours for a new surface version, unless a read is going on.
  void Recolour();
  void RedrawNow() { redrawPending_ = true; }

  float& Angle(Axis axis) { return state_.*Describe(axis).angle; }

  MainWindowLink& main_;
  ViewerHooks hooks_;
  LoadHooks loadHooks_;
  Levelling levelling_;
  bool levelCounts_ = false;
  char decimalSeparator_;
  ViewerState state_;
  std::string heightCaption_;  // the Z caption of the heights alone
  Colouring colouring_;
  // The calibration in force (controls_.calibration resolved), and the sync
  // period in ns of its reference file (0: given, for any file).
  std::optional<PhasorCalibration> calibration_;
  double calibrationSyncPeriod_ = 0;
  ViewerControls controls_;
  int eventDepth_ = 0;
  bool redrawPending_ = false;
  bool loading_ = false;
  bool cancelRequested_ = false;
  std::optional<Axis> typingIn_;  // the rotation box being typed in
};

}  // namespace rastelo
