#pragma once
// The controls of the viewer window as values, without any toolkit: what each
// control holds, and the one description of each control (range, step,
// decimals, hint, and the field of the state or the overlay it mirrors) that
// the controller, the keys and the Qt window all build from.

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "drawing/bitmapfont.h"
#include "processing/level.h"
#include "viewer/viewerstate.h"

namespace rastelo {

// The three rotations, each a scroll bar (position = angle x 10, 0..3600) and
// an edit box beside it.
enum class Axis { X, Y, Z };
inline constexpr std::size_t kAxes = 3;

struct RotationControl {
  std::string_view bar, box;  // control names: "xdreh", "xdrehbox", ...
  std::string_view barHint, boxHint;
  float ViewerState::*angle;  // the angle it mirrors
};
inline constexpr std::array<RotationControl, kAxes> kRotationControls{{
    {"xdreh", "xdrehbox", "Tilt around the X-Axis (Keys:w, s)", "Tilt around the X-Axis",
     &ViewerState::Cube_RotationX},
    {"ydreh", "ydrehbox", "Tilt around the Z-Axis (Keys:a, d)", "Tilt around the Z-Axis",
     &ViewerState::Cube_RotationY},
    {"zdreh", "zdrehbox", "Tilt around the Y-Axis (Keys:q, e)", "Tilt around the Y-Axis",
     &ViewerState::Cube_RotationZ},
}};
inline constexpr int kBarMaximum = 3600;
inline const RotationControl& Describe(Axis axis) {
  return kRotationControls[static_cast<std::size_t>(axis)];
}

// The float spin edits, in the order of this enumeration in kSpinEdits.
enum class Spin {
  xmove,
  ymove,
  zmove,
  lightx,
  lighty,
  lightz,
  lighta,
  lightd,
  lights,
  xaxpos,
  yaxpos,
  zaxpos,
  fakset
};
inline constexpr std::size_t kSpins = static_cast<std::size_t>(Spin::fakset) + 1;

// The control's name of each spin edit, which its row of kSpinEdits must
// carry: the rows are looked up by the enumeration, so a row out of order
// would drive another control (checked below, at compile time; the switch
// covers every enumerator or the compiler warns).
constexpr std::string_view SpinName(Spin spin) {
  switch (spin) {
    case Spin::xmove:
      return "xmove";
    case Spin::ymove:
      return "ymove";
    case Spin::zmove:
      return "zmove";
    case Spin::lightx:
      return "lightx";
    case Spin::lighty:
      return "lighty";
    case Spin::lightz:
      return "lightz";
    case Spin::lighta:
      return "lighta";
    case Spin::lightd:
      return "lightd";
    case Spin::lights:
      return "lights";
    case Spin::xaxpos:
      return "xaxpos";
    case Spin::yaxpos:
      return "yaxpos";
    case Spin::zaxpos:
      return "zaxpos";
    case Spin::fakset:
      return "fakset";
  }
  return {};
}

struct SpinEditControl {
  std::string_view name;
  double minimum, maximum, step;
  int decimals;
  std::string_view hint;
  // The state fields the control mirrors; each takes its value (all four
  // components of a light colour follow one control). Nullptr for a caption
  // position, which the painter takes from the overlay options instead.
  std::span<float> (*fields)(ViewerState&) = nullptr;
  double OverlayOptions::*overlay = nullptr;
  // The height scale: the control shows 1 / Faktor, a value <= 0 is refused,
  // and a new factor rebuilds the surface.
  bool heightScale = false;
};

inline constexpr std::array<SpinEditControl, kSpins> kSpinEdits{{
    {"xmove", -10, 10, 0.01, 2, "Move in X Direction (Keys: A, D)",
     [](ViewerState& s) { return std::span(&s.XPos, 1); }},
    {"ymove", -10, 10, 0.01, 2, "Move in Y Direction (Keys: W, S)",
     [](ViewerState& s) { return std::span(&s.YPos, 1); }},
    {"zmove", -10, 10, 0.01, 2, "Move in Z Direction (Keys: Q, E)",
     [](ViewerState& s) { return std::span(&s.ZPos, 1); }},
    {"lightx", -10, 10, 0.01, 2, "Move Lightsource in X-Direction (Keys: b , B)",
     [](ViewerState& s) { return std::span(&s.Pos[0], 1); }},
    // The panel's Y and Z of the light are its z and y.
    {"lighty", -10, 10, 0.01, 2, "Move Lightsource in Y-Direction (Keys: n , N)",
     [](ViewerState& s) { return std::span(&s.Pos[2], 1); }},
    {"lightz", -10, 10, 0.01, 2, "Move Lightsource in Z-Direction (Keys: m , M)",
     [](ViewerState& s) { return std::span(&s.Pos[1], 1); }},
    {"lighta", 0, 1, 0.01, 2, "Adjust the Ambience of the Lightsource (Keys: j , J)",
     [](ViewerState& s) { return std::span<float>(s.Amb); }},
    {"lightd", 0, 1, 0.01, 2, "Adjust the Diffuse-Part of the Lightsource (Keys: k , K)",
     [](ViewerState& s) { return std::span<float>(s.Diff); }},
    {"lights", 0, 1, 0.01, 2, "Adjust the Specular level of the Lightsource (Keys: l , L)",
     [](ViewerState& s) { return std::span<float>(s.Spec); }},
    {"xaxpos", -10, 10, 0.01, 2, "Adjust the Position of X-Axis-Caption", nullptr,
     &OverlayOptions::xaxpos},
    {"yaxpos", -10, 10, 0.01, 2, "Adjust the Position of Y-Axis-Caption", nullptr,
     &OverlayOptions::yaxpos},
    {"zaxpos", -10, 10, 0.01, 2, "Adjust the Position of Z-Axis-Caption", nullptr,
     &OverlayOptions::zaxpos},
    {"fakset", 0, 10000, 0.01, 3, "Scales the Z-Axis relative to the  X-Axis (Keys: + , - )",
     [](ViewerState& s) { return std::span(&s.Faktor, 1); }, nullptr, true},
}};
static_assert(
    [] {
      for (std::size_t i = 0; i < kSpins; ++i)
        if (kSpinEdits[i].name != SpinName(static_cast<Spin>(i))) return false;
      return true;
    }(),
    "the rows of kSpinEdits follow enum Spin");
inline const SpinEditControl& Describe(Spin spin) {
  return kSpinEdits[static_cast<std::size_t>(spin)];
}

// The bitmap fonts of the title and axis font lists, by item: the text of
// the item and its glyphs. Everything else about the fonts is derived from
// this one table.
struct FontChoice {
  std::string_view name;
  const BitmapFont* font;
};
inline constexpr auto kFonts = std::to_array<FontChoice>({
    {"9 by 15", &kFixed9x15},
    {"8 by 13", &kFixed8x13},
    {"Times Roman 10", &kTimesRoman10},
    {"Times Roman 24", &kTimesRoman24},
    {"Helvetica 10", &kHelvetica10},
    {"Helvetica 12", &kHelvetica12},
    {"Helvetica 18", &kHelvetica18},
});
inline constexpr std::size_t kFontCount = kFonts.size();
inline constexpr auto kFontNames = [] {
  std::array<std::string_view, kFontCount> names{};
  for (std::size_t item = 0; item < kFontCount; ++item) names[item] = kFonts[item].name;
  return names;
}();
static_assert(std::ranges::all_of(kFonts,
                                  [](const FontChoice& f) { return f.font && !f.name.empty(); }),
              "every item of the font lists names a font");

// The font of a font-list item. An item outside the list (a list whose typed
// text matches no item) never reaches past the table: it is taken as the
// nearest item.
inline const BitmapFont& FontOfItem(int item) {
  return *kFonts[static_cast<std::size_t>(std::clamp(item, 0, static_cast<int>(kFontCount) - 1))]
              .font;
}

// The items of the File tab's "Level" list: how the shown image is levelled
// (processing/level.h), from the heights as read to the recommended recipe.
// Images of counts are shown as they are whatever the item.
struct LevelChoice {
  std::string_view name;   // the item's text
  std::string_view steps;  // its levelling, as the command line writes it
};
inline constexpr auto kLevelChoices = std::to_array<LevelChoice>({
    {"None", "none"},
    {"Plane", "plane"},
    {"Plane and rows", "plane,rows"},
    {"Recipe", kRecommendedLevelling},
});
inline constexpr auto kLevelNames = [] {
  std::array<std::string_view, kLevelChoices.size()> names{};
  for (std::size_t item = 0; item < kLevelChoices.size(); ++item)
    names[item] = kLevelChoices[item].name;
  return names;
}();
inline constexpr std::string_view kLevelHint =
    "Level the heights shown (none, plane, plane,rows, or the recipe "
    "rows,poly:2,mask,rows,poly:2,zero); Save as BMP saves what is shown";
static_assert(kLevelChoices[3].steps == "rows,poly:2,mask,rows,poly:2,zero",
              "the hint names the recipe");

// The items of the File tab's "Colour" list: what colours the surface. The
// heights always stay the image's; for a PT3 file the colours may come from
// each pixel's photons (docs/flim.md): their mean arrival time, or the phase
// or modulation lifetime of their calibrated phasor at the laser's
// frequency. The quantity and its range in ns then join the Z caption.
// The items are short enough for the narrow control column.
// Other files keep their heights' colours.
enum class ColourBy { Heights, ArrivalTime, PhaseLifetime, ModulationLifetime };
inline constexpr auto kColourChoices =
    std::to_array<std::string_view>({"Heights", "Arrival time", "Phase lifetime", "Mod. lifetime"});
static_assert(kColourChoices.size() == static_cast<std::size_t>(ColourBy::ModulationLifetime) + 1,
              "one item per way of colouring");
inline constexpr std::string_view kColourHint =
    "Colour the surface by its heights, or a PT3 file's counts by the mean arrival time of "
    "their photons or by their phase or modulation (Mod.) lifetime (these need a calibration: "
    "Calibration...); the range in ns is in the Z caption; Save as BMP saves what is shown";

// The calibration of the phasors the lifetime colours come from (the
// command line's --reference FILE --reference-lifetime NS, or --calibration
// PHASE,MODULATION), as the Calibration dialog of the File tab sets it.
enum class CalibrationKind { None, Reference, Given };
inline constexpr auto kCalibrationChoices =
    std::to_array<std::string_view>({"None", "Reference file", "Phase and modulation"});
static_assert(kCalibrationChoices.size() == static_cast<std::size_t>(CalibrationKind::Given) + 1,
              "one item per kind of calibration");
struct CalibrationSetting {
  CalibrationKind kind = CalibrationKind::None;
  std::string reference;         // a photon file of known lifetime on the same set-up
  double referenceLifetime = 0;  // ns; 0 for an instrument response
  double phase = 0;              // degrees, added to the measured phase
  double modulation = 1;         // the measured modulation is multiplied by it
  friend bool operator==(const CalibrationSetting&, const CalibrationSetting&) = default;
};
inline constexpr std::string_view kCalibrationHint =
    "Calibrate the phasors for the phase and modulation lifetimes: with a reference file of "
    "known lifetime measured on the same set-up (0 ns for an instrument response), or with "
    "a given phase and modulation";

// What every control of the viewer window holds. The controller sets the
// rotations and spin edits from the state and the overlay's design values.
struct ViewerControls {
  std::array<int, kAxes> dreh{};             // scroll bar positions, 0..3600
  std::array<std::string, kAxes> drehbox{};  // edit box texts
  std::array<double, kSpins> spin{};         // spin edit values, within their ranges
  bool showtitle = OverlayOptions{}.showTitle;
  bool fullpath = OverlayOptions{}.fullPath;
  bool showlight = OverlayOptions{}.showLight;
  int fonttitle = OverlayOptions{}.fontTitle;
  int fontaxis = OverlayOptions{}.fontAxis;
  std::string titelwarn;  // "too long" when the title does not fit the view
  int level = 0;          // the item of kLevelChoices
  int colour = 0;         // the item of kColourChoices
  // The calibration in force, and the File tab's line under "Calibration..."
  // that says what it is: "No calibration", "ref.pt3, 2.5 ns" (a reference
  // file and its lifetime), "12 deg, mod. 1.1" (a given phase and
  // modulation).
  CalibrationSetting calibration;
  std::string calibrationText = "No calibration";
  bool nextfile = false;  // Next and Last enabled
  bool lastfile = false;
  bool visible = false;  // the window is shown
  std::string caption;   // the window's caption: the shown file

  int& Bar(Axis axis) { return dreh[static_cast<std::size_t>(axis)]; }
  int Bar(Axis axis) const { return dreh[static_cast<std::size_t>(axis)]; }
  std::string& Box(Axis axis) { return drehbox[static_cast<std::size_t>(axis)]; }
  const std::string& Box(Axis axis) const { return drehbox[static_cast<std::size_t>(axis)]; }
  double& Value(Spin spin) { return this->spin[static_cast<std::size_t>(spin)]; }
  double Value(Spin spin) const { return this->spin[static_cast<std::size_t>(spin)]; }
  // fonttitle and fullpath are usable only while the title is shown.
  bool TitleOptionsEnabled() const { return showtitle; }

  OverlayOptions Overlay() const {
    OverlayOptions options;
    options.fontAxis = fontaxis;
    options.fontTitle = fonttitle;
    options.showTitle = showtitle;
    options.fullPath = fullpath;
    options.showLight = showlight;
    for (std::size_t i = 0; i < kSpins; ++i)
      if (kSpinEdits[i].overlay) options.*kSpinEdits[i].overlay = spin[i];
    return options;
  }
};

}  // namespace rastelo
