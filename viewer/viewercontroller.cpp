#include "viewer/viewercontroller.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "heightmap/filename.h"
#include "viewer/numbertext.h"
#include "viewer/showfile.h"

namespace rastelo {

namespace {

// Steps of the keys and the mouse, added in extended precision and stored as
// Single.
constexpr long double kMoveStep = 0.1L;
constexpr long double kDegreesPerPixel = 0.5L;

void Add(float& value, long double step) {
  value = static_cast<float>(static_cast<long double>(value) + step);
}

// Nearest integer, halves to even (the default rounding mode).
long double RoundHalfEven(long double value) {
  return std::nearbyint(value);
}

// The keys that step one value (or all four components of a light colour)
// up and down.
struct KeyPair {
  char increase, decrease;
  long double step;
  std::span<float> (*values)(ViewerState&);
};
constexpr KeyPair kKeyPairs[] = {
    {'w', 's', 1, [](ViewerState& s) { return std::span(&s.Cube_RotationX, 1); }},
    {'a', 'd', 1, [](ViewerState& s) { return std::span(&s.Cube_RotationY, 1); }},
    {'q', 'e', 1, [](ViewerState& s) { return std::span(&s.Cube_RotationZ, 1); }},
    {'W', 'S', kMoveStep, [](ViewerState& s) { return std::span(&s.YPos, 1); }},
    {'D', 'A', kMoveStep, [](ViewerState& s) { return std::span(&s.XPos, 1); }},
    {'Q', 'E', kMoveStep, [](ViewerState& s) { return std::span(&s.ZPos, 1); }},
    {'b', 'B', kMoveStep, [](ViewerState& s) { return std::span(&s.Pos[0], 1); }},  // light x
    {'n', 'N', kMoveStep, [](ViewerState& s) { return std::span(&s.Pos[2], 1); }},  // panel's y
    {'m', 'M', kMoveStep, [](ViewerState& s) { return std::span(&s.Pos[1], 1); }},  // panel's z
    {'j', 'J', kMoveStep, [](ViewerState& s) { return std::span<float>(s.Amb); }},
    {'k', 'K', kMoveStep, [](ViewerState& s) { return std::span<float>(s.Diff); }},
    {'l', 'L', kMoveStep, [](ViewerState& s) { return std::span<float>(s.Spec); }},
};

int BarPosition(float angle) {
  return static_cast<int>(RoundHalfEven(static_cast<long double>(angle) * 10));
}

}  // namespace

// One event from the user (or from the main window): the redraws its
// handlers ask for become one redraw when it ends.
class ViewerController::UserEvent {
 public:
  explicit UserEvent(ViewerController& viewer) : viewer_(viewer) { ++viewer_.eventDepth_; }
  ~UserEvent() {
    if (--viewer_.eventDepth_ > 0 || !viewer_.redrawPending_) return;
    viewer_.redrawPending_ = false;
    if (viewer_.hooks_.redrawNow) viewer_.hooks_.redrawNow();
  }
  UserEvent(const UserEvent&) = delete;
  UserEvent& operator=(const UserEvent&) = delete;

 private:
  ViewerController& viewer_;
};

ViewerController::ViewerController(MainWindowLink& main, ViewerHooks hooks, char decimalSeparator)
    : main_(main), hooks_(std::move(hooks)), decimalSeparator_(decimalSeparator) {
  for (Axis axis : {Axis::X, Axis::Y, Axis::Z}) {
    controls_.Bar(axis) = BarPosition(Angle(axis));
    controls_.Box(axis) = FormatOneDecimal(Angle(axis), decimalSeparator_);
  }
  for (std::size_t i = 0; i < kSpins; ++i) controls_.spin[i] = kSpinEdits[i].design;
  controls_.Value(Spin::xmove) = state_.XPos;
  controls_.Value(Spin::ymove) = state_.YPos;
  controls_.Value(Spin::zmove) = state_.ZPos;
  controls_.Value(Spin::lightx) = state_.Pos[0];
  controls_.Value(Spin::lighty) = state_.Pos[2];
  controls_.Value(Spin::lightz) = state_.Pos[1];
  controls_.Value(Spin::lighta) = state_.Amb[0];
  controls_.Value(Spin::lightd) = state_.Diff[0];
  controls_.Value(Spin::lights) = state_.Spec[0];
  controls_.Value(Spin::fakset) = static_cast<double>(1.0L / state_.Faktor);
}

float& ViewerController::Angle(Axis axis) {
  switch (axis) {
    case Axis::X:
      return state_.Cube_RotationX;
    case Axis::Y:
      return state_.Cube_RotationY;
    case Axis::Z:
      break;
  }
  return state_.Cube_RotationZ;
}

// ---- controls and their change handlers ----

void ViewerController::SetBar(Axis axis, int position) {
  position = std::clamp(position, 0, kBarMaximum);
  if (controls_.Bar(axis) == position) return;
  controls_.Bar(axis) = position;
  BarChange(axis);
}

void ViewerController::BarChange(Axis axis) {
  float& angle = Angle(axis);
  angle = static_cast<float>(controls_.Bar(axis) / 10.0L);
  if (angle > 360) angle = 0;
  SetBar(axis, BarPosition(angle));
  SetBox(axis, FormatOneDecimal(angle, decimalSeparator_));
  RedrawNow();
}

void ViewerController::SetBox(Axis axis, std::string text) {
  if (controls_.Box(axis) == text) return;
  controls_.Box(axis) = std::move(text);
  BoxChange(axis);
}

void ViewerController::BoxChange(Axis axis) {
  const std::string text = controls_.Box(axis);
  if (text.empty()) return;  // the user is still typing
  if (const std::optional<double> number = ParseUserNumber(text, decimalSeparator_)) {
    const long double tenfold = RoundHalfEven(static_cast<long double>(*number) * 10);
    // The bar holds 0..3600; a tenfold beyond any bar position (e.g. 1e12 or
    // an infinite number) is refused like a text that is no number.
    if (tenfold >= std::numeric_limits<std::int32_t>::min() &&
        tenfold <= std::numeric_limits<std::int32_t>::max()) {
      SetBar(axis, static_cast<int>(tenfold));
      return;
    }
  }
  SetBox(axis, FormatGeneral(controls_.Bar(axis) / 10.0, decimalSeparator_));
}

void ViewerController::SetSpin(Spin spin, double value) {
  if (std::isnan(value)) return;
  const SpinEditControl& control = Describe(spin);
  value = std::clamp(value, control.minimum, control.maximum);
  if (controls_.Value(spin) == value) return;
  controls_.Value(spin) = value;
  SpinChange(spin);
}

void ViewerController::SetSpinFromState(Spin spin, long double value) {
  SetSpin(spin, static_cast<double>(value));
  // A control limits a value beyond its range; the state then takes the
  // limited value too, so that control and state never disagree.
  if (controls_.Value(spin) != static_cast<double>(value)) WriteSpinToState(spin);
}

void ViewerController::SpinChange(Spin spin) {
  WriteSpinToState(spin);
  RedrawNow();
}

void ViewerController::WriteSpinToState(Spin spin) {
  const float value = static_cast<float>(controls_.Value(spin));
  switch (spin) {
    case Spin::xmove:
      state_.XPos = value;
      break;
    case Spin::ymove:
      state_.YPos = value;
      break;
    case Spin::zmove:
      state_.ZPos = value;
      break;
    case Spin::lightx:
      state_.Pos[0] = value;
      break;
    case Spin::lighty:
      state_.Pos[2] = value;
      break;
    case Spin::lightz:
      state_.Pos[1] = value;
      break;
    case Spin::lighta:
      state_.Amb.fill(value);
      break;
    case Spin::lightd:
      state_.Diff.fill(value);
      break;
    case Spin::lights:
      state_.Spec.fill(value);
      break;
    case Spin::xaxpos:
    case Spin::yaxpos:
    case Spin::zaxpos:
      break;
    case Spin::fakset: {
      // A scale of 0 has no height factor: the previous one stays.
      const long double scale = controls_.Value(spin);
      if (!(scale > 0)) break;
      const float faktor = static_cast<float>(1.0L / scale);
      if (!(std::isfinite(faktor) && faktor > 0)) break;
      state_.Faktor = faktor;
      state_.First = true;
      break;
    }
  }
}

// ---- keys and mouse ----

void ViewerController::KeyPress(char character) {
  UserEvent event(*this);
  for (const KeyPair& pair : kKeyPairs) {
    if (character != pair.increase && character != pair.decrease) continue;
    for (float& value : pair.values(state_))
      Add(value, character == pair.increase ? pair.step : -pair.step);
  }
  switch (character) {
    case '+':  // the surface grows twice as high
      state_.Faktor /= 2;
      state_.First = true;
      break;
    case '-':
      // Doubling the largest Single would give an infinite factor and a
      // surface of height 0 that "+" could never bring back.
      if (std::isfinite(state_.Faktor * 2)) state_.Faktor *= 2;
      state_.First = true;
      break;
    case 'x':
      StepFile(+1);
      break;
    case 'y':
      StepFile(-1);
      break;
    case 27:
      state_.InitVars();
      break;
    default:
      break;
  }
  Synchronise();
}

void ViewerController::Drag(int dx, int dy) {
  UserEvent event(*this);
  // Whole turns are taken off first, so that dragging on past 360 degrees
  // turns on smoothly.
  auto turn = [](float& angle, long double degrees) {
    angle = static_cast<float>(std::fmod(angle + degrees, 360.0L));
    if (angle < 0) angle += 360;
  };
  turn(state_.Cube_RotationZ, dx * kDegreesPerPixel);
  turn(state_.Cube_RotationX, dy * kDegreesPerPixel);
  Synchronise();
}

void ViewerController::Wheel(double steps) {
  UserEvent event(*this);
  Add(state_.ZPos, steps * kMoveStep);
  Synchronise();
}

void ViewerController::Synchronise() {
  if (!(std::isfinite(state_.Faktor) && state_.Faktor > 0)) state_.Faktor = 0.5f;
  for (Axis axis : {Axis::X, Axis::Y, Axis::Z}) {
    float& angle = Angle(axis);
    if (angle > 360) angle = 0;
    if (angle < 0) angle = 360;  // "s" at 0 gives 360, not 359
  }
  for (Axis axis : {Axis::X, Axis::Y, Axis::Z}) SetBar(axis, BarPosition(Angle(axis)));
  SetSpinFromState(Spin::xmove, state_.XPos);
  SetSpinFromState(Spin::ymove, state_.YPos);
  SetSpinFromState(Spin::zmove, state_.ZPos);
  SetSpinFromState(Spin::lightx, state_.Pos[0]);
  SetSpinFromState(Spin::lighty, state_.Pos[2]);
  SetSpinFromState(Spin::lightz, state_.Pos[1]);
  SetSpinFromState(Spin::lighta, state_.Amb[0]);
  SetSpinFromState(Spin::lightd, state_.Diff[0]);
  SetSpinFromState(Spin::lights, state_.Spec[0]);
  SetSpinFromState(Spin::fakset, 1.0L / state_.Faktor);
  RedrawNow();
}

// ---- check boxes and font lists ----

void ViewerController::SetShowTitle(bool ticked) {
  UserEvent event(*this);
  if (std::exchange(controls_.showtitle, ticked) != ticked) RedrawNow();
}

void ViewerController::SetFullPath(bool ticked) {
  UserEvent event(*this);
  if (std::exchange(controls_.fullpath, ticked) != ticked) RedrawNow();
}

void ViewerController::SetShowLight(bool ticked) {
  UserEvent event(*this);
  if (std::exchange(controls_.showlight, ticked) != ticked) RedrawNow();
}

void ViewerController::SetFontTitle(int item) {
  UserEvent event(*this);
  if (item < 0 || item >= static_cast<int>(kFontNames.size())) return;
  if (std::exchange(controls_.fonttitle, item) != item) RedrawNow();
}

void ViewerController::SetFontAxis(int item) {
  UserEvent event(*this);
  if (item < 0 || item >= static_cast<int>(kFontNames.size())) return;
  if (std::exchange(controls_.fontaxis, item) != item) RedrawNow();
}

void ViewerController::MoveBar(Axis axis, int position) {
  UserEvent event(*this);
  SetBar(axis, position);
}

void ViewerController::EditBox(Axis axis, const std::string& text) {
  UserEvent event(*this);
  SetBox(axis, text);
}

void ViewerController::EditSpin(Spin spin, double value) {
  UserEvent event(*this);
  SetSpin(spin, value);
}

// ---- files ----

void ViewerController::NextFileClick() {
  UserEvent event(*this);
  StepFile(+1);
}

void ViewerController::LastFileClick() {
  UserEvent event(*this);
  StepFile(-1);
}

void ViewerController::StepFile(int direction) {
  bool& enabled = direction > 0 ? controls_.nextfile : controls_.lastfile;
  if (!enabled || main_.Busy()) return;
  enabled = false;
  const int previous = main_.AktFile();
  const int index = previous + direction;
  if (index < 0 || index >= main_.EntryCount()) return;  // the list changed under the button
  main_.SetAktFile(index);
  if (!ShowFile(main_.Entry(index))) {
    // Nothing was shown: the list still points at the file on the screen.
    main_.SetAktFile(previous);
    enabled = true;
  }
  RedrawNow();
}

bool ViewerController::ShowFile(const std::string& fileName) {
  UserEvent event(*this);
  if (loading_) return false;  // a slow read is running; its result comes first
  const int index = main_.AktFile();

  std::optional<ViewerImage> image;
  {
    // While a slow reader lets the GUI process events, those events are
    // handled as events of their own, with their own redraws.
    LoadHooks hooks = loadHooks_;
    hooks.yield = [this, yield = loadHooks_.yield] {
      if (!yield) return;
      const int depth = std::exchange(eventDepth_, 0);
      yield();
      eventDepth_ = depth;
    };
    loading_ = true;
    std::string error;
    try {
      image = LoadViewerImage(fileName, hooks);
    } catch (const std::bad_alloc&) {
      error = "Not enough memory to show " + fileName;
    } catch (const std::exception& e) {
      error = e.what();
    }
    loading_ = false;
    if (!error.empty() || !image) {
      if (hooks_.showError) hooks_.showError(error.empty() ? "Cant read file" : error, "Error");
      return false;
    }
  }

  state_.Matrix = std::move(image->Matrix);
  state_.MXSize = image->MXSize;
  state_.MYSize = image->MYSize;
  state_.XScale = std::move(image->XScale);
  state_.YScale = std::move(image->YScale);
  state_.ZScale = std::move(image->ZScale);
  state_.Faktor = image->Faktor;
  state_.FileName = fileName;
  state_.First = true;
  controls_.visible = true;
  // Events during a slow read may have moved AktFile; the shown file is
  // the entry the load began with.
  if (main_.AktFile() != index) main_.SetAktFile(index);
  main_.SelectEntry(index);
  controls_.nextfile = index < main_.EntryCount() - 1;
  controls_.lastfile = index > 0;
  SetSpinFromState(Spin::fakset, 1.0L / state_.Faktor);
  state_.OrigFaktor = state_.Faktor;
  const SplitFileName split = SplitName(fileName);
  main_.SetMainCaption("Rastelo - " + split.Name + split.Extension);
  controls_.caption = fileName;
  RedrawNow();
  return true;
}

void ViewerController::FormClose() {
  state_.First = true;
  controls_.visible = false;
  main_.SetStatus("Ready...");
}

}  // namespace rastelo
