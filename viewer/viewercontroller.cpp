#include "viewer/viewercontroller.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "heightmap/errors.h"
#include "heightmap/filename.h"
#include "processing/colourrange.h"
#include "processing/lifetimes.h"
#include "readers/photonfile.h"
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

// The keys that step an angle, or the state fields of a spin edit, up and
// down.
struct KeyPair {
  char increase, decrease;
  long double step;
  std::variant<Axis, Spin> target;
};
constexpr KeyPair kKeyPairs[] = {
    {'w', 's', 1, Axis::X},
    {'a', 'd', 1, Axis::Y},
    {'q', 'e', 1, Axis::Z},
    {'W', 'S', kMoveStep, Spin::ymove},
    {'D', 'A', kMoveStep, Spin::xmove},
    {'Q', 'E', kMoveStep, Spin::zmove},
    {'b', 'B', kMoveStep, Spin::lightx},
    {'n', 'N', kMoveStep, Spin::lighty},
    {'m', 'M', kMoveStep, Spin::lightz},
    {'j', 'J', kMoveStep, Spin::lighta},
    {'k', 'K', kMoveStep, Spin::lightd},
    {'l', 'L', kMoveStep, Spin::lights},
};

std::span<float> Fields(ViewerState& state, const std::variant<Axis, Spin>& target) {
  if (const Axis* axis = std::get_if<Axis>(&target))
    return std::span(&(state.*Describe(*axis).angle), 1);
  return Describe(std::get<Spin>(target)).fields(state);
}

// What a spin edit shows of its state fields.
long double SpinValueOf(ViewerState& state, const SpinEditControl& control) {
  const long double field = control.fields(state).front();
  return control.heightScale ? 1.0L / field : field;
}

// The message of an error about `fileName`, naming it once: ReadPhotonFile's
// own errors already start with the name as AboutFile writes it.
std::string NamingFile(const std::string& fileName, std::string_view message) {
  const std::string named = Printable(fileName) + ": ";
  if (message.starts_with(named)) return std::string(message);
  return AboutFile(fileName, message);
}

// A read stopped from the reader's yield hook; it leaves the reader as any
// error does, and the load then shows nothing.
struct ReadCancelled {};

int BarPosition(float angle) {
  return static_cast<int>(RoundHalfEven(static_cast<long double>(angle) * 10));
}

// The bar position a rotation box's text asks for, or nothing when the text
// is no number. The bar holds 0..3600; a tenfold beyond any bar position
// (e.g. 1e12 or an infinite number) is refused like a text that is no
// number.
std::optional<int> BoxPosition(const std::string& text, char decimalSeparator) {
  const std::optional<double> number = ParseUserNumber(text, decimalSeparator);
  if (!number) return std::nullopt;
  const long double tenfold = RoundHalfEven(static_cast<long double>(*number) * 10);
  if (!(tenfold >= std::numeric_limits<std::int32_t>::min() &&
        tenfold <= std::numeric_limits<std::int32_t>::max()))
    return std::nullopt;
  return static_cast<int>(tenfold);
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
  const OverlayOptions designed;
  for (std::size_t i = 0; i < kSpins; ++i) {
    const SpinEditControl& control = kSpinEdits[i];
    controls_.spin[i] = control.fields ? static_cast<double>(SpinValueOf(state_, control))
                                       : designed.*control.overlay;
  }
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
  // The box the user types in keeps its text until editing ends.
  if (typingIn_ != axis) SetBox(axis, FormatOneDecimal(angle, decimalSeparator_));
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
  if (const std::optional<int> position = BoxPosition(text, decimalSeparator_)) {
    SetBar(axis, *position);
    return;
  }
  // While the user types ("-" on the way to "-5"), the text stays.
  if (typingIn_ != axis) SetBox(axis, FormatGeneral(controls_.Bar(axis) / 10.0, decimalSeparator_));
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
  const SpinEditControl& control = Describe(spin);
  if (!control.fields) return;  // a caption position: the painter reads the control
  const long double value = controls_.Value(spin);
  if (control.heightScale) {
    // A scale of 0 has no height factor: the previous one stays.
    if (!(value > 0)) return;
    const float faktor = static_cast<float>(1.0L / value);
    if (!(std::isfinite(faktor) && faktor > 0)) return;
    for (float& field : control.fields(state_)) field = faktor;
    return;
  }
  for (float& field : control.fields(state_)) field = static_cast<float>(value);
}

// ---- keys and mouse ----

void ViewerController::KeyPress(char character) {
  UserEvent event(*this);
  for (const KeyPair& pair : kKeyPairs) {
    if (character != pair.increase && character != pair.decrease) continue;
    for (float& value : Fields(state_, pair.target))
      Add(value, character == pair.increase ? pair.step : -pair.step);
  }
  switch (character) {
    case '+':  // the surface grows twice as high
      state_.Faktor /= 2;
      break;
    case '-':
      // Doubling the largest Single would give an infinite factor and a
      // surface of height 0 that "+" could never bring back.
      if (std::isfinite(state_.Faktor * 2)) state_.Faktor *= 2;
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
    if (degrees == 0) return;  // an angle the drag does not turn stays, 360 too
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
  for (std::size_t i = 0; i < kSpins; ++i)
    if (kSpinEdits[i].fields)
      SetSpinFromState(static_cast<Spin>(i), SpinValueOf(state_, kSpinEdits[i]));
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
  typingIn_ = axis;
  SetBox(axis, text);
  typingIn_.reset();
}

void ViewerController::FinishBoxEdit(Axis axis) {
  UserEvent event(*this);
  const bool number = BoxPosition(controls_.Box(axis), decimalSeparator_).has_value();
  const float angle = static_cast<float>(controls_.Bar(axis) / 10.0L);
  SetBox(axis, number ? FormatOneDecimal(angle, decimalSeparator_)
                      : FormatGeneral(angle, decimalSeparator_));
}

void ViewerController::EditSpin(Spin spin, double value) {
  UserEvent event(*this);
  SetSpin(spin, value);
}

// ---- files ----

void ViewerController::SetLevel(int item) {
  UserEvent event(*this);
  item = std::clamp(item, 0, static_cast<int>(kLevelChoices.size()) - 1);
  if (item == controls_.level) return;
  controls_.level = item;
  levelling_ = ParseLevelling(kLevelChoices[static_cast<std::size_t>(item)].steps);
  levelCounts_ = false;
  // The shown file again, so that the picture, its caption and Save as BMP
  // are what the list says. After a step to a file that failed, the shown
  // file is the one before it while the place in the list is the failed
  // file: Load keeps that place and the buttons it gave, so that the next
  // step still goes past the failed file.
  if (!loading_ && !state_.FileName.empty()) Load(state_.FileName);
  RedrawNow();
}

void ViewerController::SetColour(int item) {
  UserEvent event(*this);
  item = std::clamp(item, 0, static_cast<int>(kColourChoices.size()) - 1);
  if (item == controls_.colour) return;
  controls_.colour = item;
  Recolour();
}

void ViewerController::Recolour() {
  if (!loading_ && !state_.FileName.empty()) {
    ApplyColours();
    state_.SurfaceVersion = NewSurfaceVersion();
  }
  RedrawNow();
}

bool ViewerController::SetCalibration(const CalibrationSetting& setting) {
  UserEvent event(*this);
  const auto refuse = [this](const std::string& text) {
    if (hooks_.showError) hooks_.showError(text, "Error");
    return false;
  };
  std::optional<PhasorCalibration> calibration;
  double syncPeriod = 0;
  std::string text = "No calibration";
  switch (setting.kind) {
    case CalibrationKind::None:
      break;
    case CalibrationKind::Given: {
      if (!std::isfinite(setting.phase) || !std::isfinite(setting.modulation) ||
          !(setting.modulation > 0))
        return refuse(
            "Calibration: the phase must be a number of degrees and the modulation a number "
            "above 0");
      calibration = PhasorCalibration{setting.phase * std::numbers::pi / 180, setting.modulation};
      char given[96];
      std::snprintf(given, sizeof given, "%.4g deg, mod. %.4g", setting.phase, setting.modulation);
      text = given;
      break;
    }
    case CalibrationKind::Reference: {
      if (setting.reference.empty()) return refuse("Calibration: choose a reference file");
      if (!(std::isfinite(setting.referenceLifetime) && setting.referenceLifetime >= 0))
        return refuse(
            "Calibration: the reference's lifetime must be a number of ns, 0 or above (0 for an "
            "instrument response)");
      std::string error;
      try {
        LoadHooks hooks = loadHooks_;
        hooks.yield = nullptr;
        hooks.illegalChannels = [](std::uint64_t) {};
        const CalibrationAtPeriod reference =
            ReadReferenceCalibration(setting.reference, setting.referenceLifetime, {}, hooks);
        calibration = reference.calibration;
        syncPeriod = reference.syncPeriod;
      } catch (const std::bad_alloc&) {
        error = AboutFile(setting.reference, "not enough memory to read it");
      } catch (const std::exception& e) {
        error = NamingFile(setting.reference, e.what());
      }
      if (!error.empty()) return refuse("Cannot calibrate with " + error);
      char lifetime[48];
      std::snprintf(lifetime, sizeof lifetime, ", %.4g ns", setting.referenceLifetime);
      text = Printable(std::filesystem::path(setting.reference).filename().string(), 40) + lifetime;
      break;
    }
  }
  controls_.calibration = setting;
  controls_.calibrationText = std::move(text);
  calibration_ = calibration;
  calibrationSyncPeriod_ = syncPeriod;
  if (static_cast<ColourBy>(controls_.colour) != ColourBy::Heights &&
      static_cast<ColourBy>(controls_.colour) != ColourBy::ArrivalTime)
    Recolour();
  return true;
}

namespace {

// The quantity a Colour item names in the Z caption.
std::string_view QuantityName(ColourBy by) {
  switch (by) {
    case ColourBy::Heights:
      return "heights";
    case ColourBy::ArrivalTime:
      return "mean arrival time";
    case ColourBy::PhaseLifetime:
      return "phase lifetime";
    case ColourBy::ModulationLifetime:
      return "modulation lifetime";
  }
  return {};
}

}  // namespace

void ViewerController::ApplyColours() {
  state_.Matrix.SetColours(nullptr);
  state_.ZScale = heightCaption_;
  colouring_ = {};
  const auto by = static_cast<ColourBy>(controls_.colour);
  if (by == ColourBy::Heights || !HasArrivalTimes(state_.FileName)) return;
  const bool lifetime = by != ColourBy::ArrivalTime;
  const std::string quantity(QuantityName(by));
  // What keeps the colours from being shown goes into the caption instead
  // of a range, so that no one takes the heights' colours for lifetimes.
  const auto caption = [&](const std::string& colour) {
    state_.ZScale = heightCaption_ + "  colour: " + colour;
  };
  if (lifetime && !calibration_) return caption(quantity + " needs a calibration");
  std::string error;
  try {
    // The file again, for its arrival times; the progress window shows, but
    // no other event is handled meanwhile.
    LoadHooks hooks = loadHooks_;
    hooks.yield = nullptr;
    hooks.illegalChannels = [](std::uint64_t) {};
    const PhotonFile file = ReadPhotonFile(state_.FileName, {}, hooks);
    const double period = file.sums->Layout().syncPeriod;
    // A calibration holds at its reference's laser frequency only.
    if (lifetime && calibrationSyncPeriod_ > 0 &&
        !(std::abs(period - calibrationSyncPeriod_) <= 1e-6 * calibrationSyncPeriod_)) {
      char why[160];
      std::snprintf(why, sizeof why,
                    "%s: the calibration's sync period is %.4g ns, this file's %.4g ns",
                    quantity.c_str(), calibrationSyncPeriod_, period);
      return caption(why);
    }
    LifetimeImageOptions options;
    if (lifetime) options.calibrations = {*calibration_};
    const LifetimeImages images = MakeLifetimeImages(*file.sums, options);
    const Plane& plane = by == ColourBy::ArrivalTime     ? images.meanArrival
                         : by == ColourBy::PhaseLifetime ? images.phasors.front().tauPhase
                                                         : images.phasors.front().tauModulation;
    if (plane.columns != state_.MXSize || plane.rows != state_.MYSize) return;
    // Lifetimes of pixels of a few photons scatter far (a pixel of one
    // photon has any phase), so their colours span a robust range; mean
    // arrival times span all of theirs, as on the map of --lifetime.
    const ShownRange range =
        FindShownRange(plane.values.data(), plane.values.size(),
                       {lifetime ? ColourRangeKind::Robust : ColourRangeKind::Full},
                       static_cast<std::size_t>(plane.columns));
    if (!range.any) return caption("no pixel has a " + quantity);
    const double span = range.Span();
    auto colours = std::make_shared<std::vector<float>>(plane.values.size());
    for (std::size_t i = 0; i < plane.values.size(); ++i)
      // NaN, a hole, stays NaN through the clamp.
      (*colours)[i] = static_cast<float>(
          span > 0 ? std::clamp((plane.values[i] - range.min) / span, 0.0, 1.0) : 0.5);
    state_.Matrix.SetColours(std::move(colours));
    colouring_ = {by, range.min, range.max};
    char text[160];
    std::snprintf(text, sizeof text, "%s %.3f to %.3f ns", quantity.c_str(), range.min, range.max);
    caption(text);
  } catch (const std::bad_alloc&) {
    error = AboutFile(state_.FileName, "not enough memory for its arrival times");
  } catch (const std::exception& e) {
    error = NamingFile(state_.FileName, e.what());
  }
  if (!error.empty() && hooks_.showError) hooks_.showError(error, "Error");
}

void ViewerController::SetLevelling(Levelling steps, bool counts) {
  levelling_ = std::move(steps);
  levelCounts_ = counts;
}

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
  const int index = main_.StepTarget(direction);
  if (index < 0 || index >= main_.EntryCount()) return;  // the list changed under the button
  main_.SetAktFile(index);
  switch (Load(main_.Entry(index))) {
    case LoadResult::Shown:
      break;
    case LoadResult::Failed:
      // The file on the screen stays, but the place in the list is the
      // file that failed, so that the next step goes past it.
      main_.SelectEntry(index);
      break;
    case LoadResult::Cancelled:
      main_.SetAktFile(previous);
      enabled = true;
      break;
  }
  RedrawNow();
}

bool ViewerController::ShowFile(const std::string& fileName) {
  UserEvent event(*this);
  return Load(fileName) == LoadResult::Shown;
}

ViewerController::LoadResult ViewerController::Load(const std::string& fileName) {
  if (loading_) return LoadResult::Failed;  // a slow read is running; its result comes first
  const int index = main_.AktFile();

  std::optional<ViewerImage> image;
  {
    // The main window is locked while the reader lets events through, and
    // unlocked however the read ends.
    struct Reading {
      ViewerController& viewer;
      explicit Reading(ViewerController& v) : viewer(v) {
        viewer.loading_ = true;
        viewer.cancelRequested_ = false;
        viewer.main_.ReadStarted();
      }
      ~Reading() {
        viewer.loading_ = false;
        viewer.main_.ReadEnded();
      }
      Reading(const Reading&) = delete;
      Reading& operator=(const Reading&) = delete;
    } reading(*this);
    // The events a slow reader lets through are handled as events of their
    // own, with their own redraws; a close or CancelRead among them stops
    // the read.
    LoadHooks hooks = loadHooks_;
    hooks.yield = [this, yield = loadHooks_.yield] {
      if (yield) {
        const int depth = std::exchange(eventDepth_, 0);
        yield();
        eventDepth_ = depth;
      }
      if (cancelRequested_) throw ReadCancelled();
    };
    std::string error;
    try {
      image = LoadViewerImage(fileName, hooks, levelling_, levelCounts_);
    } catch (const ReadCancelled&) {
      return LoadResult::Cancelled;
    } catch (const std::bad_alloc&) {
      error = AboutFile(fileName, "not enough memory to show it");
    } catch (const std::exception& e) {
      error = AboutFile(fileName, e.what());
    }
    if (!error.empty() || !image) {
      // Next and Last step from the file that failed.
      controls_.nextfile = index < main_.EntryCount() - 1;
      controls_.lastfile = index > 0;
      if (hooks_.showError)
        hooks_.showError(error.empty() ? std::string(kCantReadFile) : error, "Error");
      return LoadResult::Failed;
    }
  }

  state_.Matrix = std::move(image->Matrix);
  state_.MXSize = image->MXSize;
  state_.MYSize = image->MYSize;
  state_.XScale = std::move(image->XScale);
  state_.YScale = std::move(image->YScale);
  state_.ZScale = std::move(image->ZScale);
  heightCaption_ = state_.ZScale;
  state_.Faktor = image->Faktor;
  state_.FileName = fileName;
  ApplyColours();
  state_.SurfaceVersion = NewSurfaceVersion();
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
  return LoadResult::Shown;
}

void ViewerController::CancelRead() {
  if (loading_) cancelRequested_ = true;
}

void ViewerController::TitleDrawn(TitleFit fit) {
  if (fit != TitleFit::NotShown) controls_.titelwarn = fit == TitleFit::TooLong ? "too long" : "";
}

void ViewerController::FormClose() {
  CancelRead();
  controls_.visible = false;
  main_.SetStatus("Ready...");
}

}  // namespace rastelo
