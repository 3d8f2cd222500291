#pragma once
// The controls of the viewer window as values, without any toolkit: what each
// control holds, and the description (range, step, decimals, design value,
// hint) that both the control model and the Qt window build from.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "viewer/bitmapfont.h"
#include "viewer/viewerstate.h"

namespace rastelo {

// The three rotations, each a scroll bar (position = angle x 10, 0..3600) and
// an edit box beside it.
enum class Axis { X, Y, Z };
inline constexpr std::size_t kAxes = 3;

struct RotationControl {
  std::string_view bar, box;  // control names: "xdreh", "xdrehbox", ...
  std::string_view barHint, boxHint;
};
inline constexpr std::array<RotationControl, kAxes> kRotationControls{{
    {"xdreh", "xdrehbox", "Tilt around the X-Axis (Keys:w, s)", "Tilt around the X-Axis"},
    {"ydreh", "ydrehbox", "Tilt around the Z-Axis (Keys:a, d)", "Tilt around the Z-Axis"},
    {"zdreh", "zdrehbox", "Tilt around the Y-Axis (Keys:q, e)", "Tilt around the Y-Axis"},
}};
inline constexpr int kBarMaximum = 3600;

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
inline constexpr std::size_t kSpins = 13;

struct SpinEditControl {
  std::string_view name;
  double minimum, maximum, step;
  int decimals;
  double design;  // the value the window is designed with
  std::string_view hint;
};
inline constexpr std::array<SpinEditControl, kSpins> kSpinEdits{{
    {"xmove", -10, 10, 0.01, 2, 0.0, "Move in X Direction (Keys: A, D)"},
    {"ymove", -10, 10, 0.01, 2, 0.0, "Move in Y Direction (Keys: W, S)"},
    {"zmove", -10, 10, 0.01, 2, -2.0, "Move in Z Direction (Keys: Q, E)"},
    {"lightx", -10, 10, 0.01, 2, -0.7, "Move Lightsource in X-Direction (Keys: b , B)"},
    {"lighty", -10, 10, 0.01, 2, 0.8, "Move Lightsource in Y-Direction (Keys: n , N)"},
    {"lightz", -10, 10, 0.01, 2, -0.2, "Move Lightsource in Z-Direction (Keys: m , M)"},
    {"lighta", 0, 1, 0.01, 2, 0.2, "Adjust the Ambience of the Lightsource (Keys: j , J)"},
    {"lightd", 0, 1, 0.01, 2, 0.2, "Adjust the Diffuse-Part of the Lightsource (Keys: k , K)"},
    {"lights", 0, 1, 0.01, 2, 0.6, "Adjust the Specular level of the Lightsource (Keys: l , L)"},
    {"xaxpos", -10, 10, 0.01, 2, 0.2, "Adjust the Position of X-Axis-Caption"},
    {"yaxpos", -10, 10, 0.01, 2, 0.2, "Adjust the Position of Y-Axis-Caption"},
    {"zaxpos", -10, 10, 0.01, 2, 0.1, "Adjust the Position of Z-Axis-Caption"},
    {"fakset", 0, 10000, 0.01, 3, 1.0, "Scales the Z-Axis relative to the  X-Axis (Keys: + , - )"},
}};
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

// What every control of the viewer window holds.
struct ViewerControls {
  std::array<int, kAxes> dreh{};             // scroll bar positions, 0..3600
  std::array<std::string, kAxes> drehbox{};  // edit box texts
  std::array<double, kSpins> spin{};         // spin edit values, within their ranges
  bool showtitle = true;
  bool fullpath = false;
  bool showlight = false;
  int fonttitle = 4;      // "Helvetica 10"
  int fontaxis = 6;       // "Helvetica 18"
  std::string titelwarn;  // "too long" when the title does not fit the view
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
    return {fontaxis,
            fonttitle,
            Value(Spin::xaxpos),
            Value(Spin::yaxpos),
            Value(Spin::zaxpos),
            showtitle,
            fullpath,
            showlight};
  }
};

}  // namespace rastelo
