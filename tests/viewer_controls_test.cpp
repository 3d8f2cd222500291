// The viewer's keys and controls without a window: every key of the map, the
// synchronisation of the controls after a key, the rotation bars and boxes
// mirroring each other, the spin edits, check boxes and their limits.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "fixtures.h"
#include "viewer/controls.h"
#include "viewer_fakes.h"

namespace rastelo {
namespace {

using testing::FakeViewer;

// The drawn values of the state, in one row that a table can change.
struct Drawn {
  float rx, ry, rz, x, y, z;
  std::array<float, 4> pos, amb, diff, specular;
  float faktor;
};
Drawn Take(const ViewerState& s) {
  return {
      s.Cube_RotationX, s.Cube_RotationY, s.Cube_RotationZ, s.XPos, s.YPos, s.ZPos, s.Pos, s.Amb,
      s.Diff,           s.Spec,           s.Faktor};
}
void ExpectSame(const Drawn& got, const Drawn& want) {
  EXPECT_FLOAT_EQ(got.rx, want.rx);
  EXPECT_FLOAT_EQ(got.ry, want.ry);
  EXPECT_FLOAT_EQ(got.rz, want.rz);
  EXPECT_FLOAT_EQ(got.x, want.x);
  EXPECT_FLOAT_EQ(got.y, want.y);
  EXPECT_FLOAT_EQ(got.z, want.z);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(got.pos[i], want.pos[i]) << "Pos " << i;
    EXPECT_FLOAT_EQ(got.amb[i], want.amb[i]) << "Amb " << i;
    EXPECT_FLOAT_EQ(got.diff[i], want.diff[i]) << "Diff " << i;
    EXPECT_FLOAT_EQ(got.specular[i], want.specular[i]) << "specular " << i;
  }
  EXPECT_FLOAT_EQ(got.faktor, want.faktor);
}

// Every control shows the state it mirrors.
void ExpectControlsMirror(const ViewerController& viewer) {
  const ViewerState& s = viewer.State();
  const ViewerControls& c = viewer.Controls();
  const float angles[] = {s.Cube_RotationX, s.Cube_RotationY, s.Cube_RotationZ};
  for (Axis axis : {Axis::X, Axis::Y, Axis::Z}) {
    const float angle = angles[static_cast<int>(axis)];
    EXPECT_EQ(c.Bar(axis), std::lround(angle * 10.0)) << static_cast<int>(axis);
    char box[32];
    std::snprintf(box, sizeof box, "%.1f", angle);
    EXPECT_EQ(c.Box(axis), box);
  }
  EXPECT_EQ(c.Value(Spin::xmove), s.XPos);
  EXPECT_EQ(c.Value(Spin::ymove), s.YPos);
  EXPECT_EQ(c.Value(Spin::zmove), s.ZPos);
  EXPECT_EQ(c.Value(Spin::lightx), s.Pos[0]);
  EXPECT_EQ(c.Value(Spin::lighty), s.Pos[2]);
  EXPECT_EQ(c.Value(Spin::lightz), s.Pos[1]);
  EXPECT_EQ(c.Value(Spin::lighta), s.Amb[0]);
  EXPECT_EQ(c.Value(Spin::lightd), s.Diff[0]);
  EXPECT_EQ(c.Value(Spin::lights), s.Spec[0]);
  EXPECT_FLOAT_EQ(static_cast<float>(1 / c.Value(Spin::fakset)), s.Faktor);
}

struct KeyCase {
  char key;
  std::function<void(Drawn&)> change;  // what the key does to the defaults
};

// Values after one step from the defaults, as the key adds in extended
// precision and stores a Single.
float Stepped(float value, long double step) {
  return static_cast<float>(static_cast<long double>(value) + step);
}

TEST(ViewerKeys, EachKeyChangesItsValueAndSynchronisesEveryControl) {
  const KeyCase cases[] = {
      {'w', [](Drawn& d) { d.rx = 307; }},
      {'s', [](Drawn& d) { d.rx = 305; }},
      {'a', [](Drawn& d) { d.ry = 181; }},
      {'d', [](Drawn& d) { d.ry = 179; }},
      {'q', [](Drawn& d) { d.rz = 25; }},
      {'e', [](Drawn& d) { d.rz = 23; }},
      {'W', [](Drawn& d) { d.y = 0.1f; }},
      {'S', [](Drawn& d) { d.y = -0.1f; }},
      {'D', [](Drawn& d) { d.x = 0.1f; }},
      {'A', [](Drawn& d) { d.x = -0.1f; }},
      {'Q', [](Drawn& d) { d.z = -2.0f; }},
      {'E', [](Drawn& d) { d.z = -2.2f; }},
      {'b', [](Drawn& d) { d.pos[0] = -0.6f; }},
      {'B', [](Drawn& d) { d.pos[0] = -0.8f; }},
      {'n', [](Drawn& d) { d.pos[2] = 0.9f; }},
      {'N', [](Drawn& d) { d.pos[2] = 0.7f; }},
      {'m', [](Drawn& d) { d.pos[1] = -0.1f; }},
      {'M', [](Drawn& d) { d.pos[1] = -0.3f; }},
      {'j', [](Drawn& d) { d.amb.fill(0.3f); }},
      {'J', [](Drawn& d) { d.amb.fill(0.1f); }},
      {'k', [](Drawn& d) { d.diff.fill(0.3f); }},
      {'K', [](Drawn& d) { d.diff.fill(0.1f); }},
      {'l', [](Drawn& d) { d.specular.fill(0.7f); }},
      {'L', [](Drawn& d) { d.specular.fill(0.5f); }},
      {'+', [](Drawn& d) { d.faktor = 5; }},
      {'-', [](Drawn& d) { d.faktor = 20; }},
      {'x', [](Drawn&) {}},  // no next file: nothing but the synchronisation
      {'y', [](Drawn&) {}},
      {27, [](Drawn&) {}},   // Esc on the defaults
      {'z', [](Drawn&) {}},  // not in the map
      {'1', [](Drawn&) {}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string("key ") + c.key);
    FakeViewer f;
    Drawn want = Take(f.viewer.State());
    c.change(want);
    f.viewer.KeyPress(c.key);
    ExpectSame(Take(f.viewer.State()), want);
    ExpectControlsMirror(f.viewer);
    EXPECT_EQ(f.redraws, 1);  // one redraw, after all the cascades
    EXPECT_TRUE(f.errors.empty());
  }
}

TEST(ViewerKeys, StepsAreAddedInExtendedPrecision) {
  FakeViewer f;
  f.viewer.KeyPress('Q');
  // -2.1 as a Single plus 0.1 in extended precision is not exactly -2.
  EXPECT_EQ(f.viewer.State().ZPos, Stepped(-2.1f, 0.1L));
  EXPECT_NE(f.viewer.State().ZPos, -2.0f);
  f.viewer.KeyPress('j');
  EXPECT_EQ(f.viewer.State().Amb[3], Stepped(0.2f, 0.1L));
}

TEST(ViewerKeys, AnglesWrapAt0And360) {
  FakeViewer f;
  f.viewer.MoveBar(Axis::X, 0);
  f.viewer.KeyPress('s');
  EXPECT_EQ(f.viewer.State().Cube_RotationX, 360.0f);  // not 359
  EXPECT_EQ(f.viewer.Controls().Bar(Axis::X), 3600);
  EXPECT_EQ(f.viewer.Controls().Box(Axis::X), "360.0");
  f.viewer.KeyPress('w');
  EXPECT_EQ(f.viewer.State().Cube_RotationX, 0.0f);
  EXPECT_EQ(f.viewer.Controls().Bar(Axis::X), 0);
  EXPECT_EQ(f.viewer.Controls().Box(Axis::X), "0.0");
  f.viewer.MoveBar(Axis::Z, 3600);
  f.viewer.KeyPress('q');
  EXPECT_EQ(f.viewer.State().Cube_RotationZ, 0.0f);
}

// 360 itself is kept: "w" from 359 gives 360, and a key that changes no
// angle leaves it there; only beyond 360 does an angle wrap to 0.
TEST(ViewerKeys, AnAngleOfExactly360IsKept) {
  for (Axis axis : {Axis::X, Axis::Y, Axis::Z}) {
    SCOPED_TRACE(static_cast<int>(axis));
    const char up = "waq"[static_cast<int>(axis)];
    FakeViewer f;
    f.viewer.MoveBar(axis, 3590);
    f.viewer.KeyPress(up);
    EXPECT_EQ(f.viewer.Controls().Bar(axis), 3600);
    EXPECT_EQ(f.viewer.Controls().Box(axis), "360.0");
    for (char neutral : {'z', 'W', 'j', '+'}) {
      f.viewer.KeyPress(neutral);
      EXPECT_EQ(f.viewer.Controls().Bar(axis), 3600) << neutral;
    }
    f.viewer.Drag(axis == Axis::Z ? 0 : 4, axis == Axis::X ? 0 : 4);  // turns the others
    f.viewer.Wheel(1);
    EXPECT_EQ(f.viewer.Controls().Bar(axis), 3600);
    f.viewer.KeyPress(up);
    EXPECT_EQ(f.viewer.Controls().Bar(axis), 0);
  }
}

TEST(ViewerKeys, FirstKeyShowsTheDefaultZPosInZmove) {
  FakeViewer f;
  f.viewer.KeyPress('z');
  EXPECT_FLOAT_EQ(static_cast<float>(f.viewer.Controls().Value(Spin::zmove)), -2.1f);
}

TEST(ViewerKeys, PlusAndMinusHalveAndDoubleFaktorOfTheSameSurface) {
  FakeViewer f;
  const std::uint64_t surface = f.viewer.State().SurfaceVersion;
  f.viewer.KeyPress('+');
  EXPECT_EQ(f.viewer.State().Faktor, 5.0f);
  EXPECT_DOUBLE_EQ(f.viewer.Controls().Value(Spin::fakset), 0.2);
  f.viewer.KeyPress('-');
  EXPECT_EQ(f.viewer.State().Faktor, 10.0f);
  // The painter scales the heights; the surface's buffers stay as they are.
  EXPECT_EQ(f.viewer.State().SurfaceVersion, surface);
}

TEST(ViewerKeys, FaktorStaysPositiveAndFiniteWhateverTheKeys) {
  FakeViewer f;
  for (int i = 0; i < 300; ++i) f.viewer.KeyPress('+');
  EXPECT_GT(f.viewer.State().Faktor, 0.0f);
  EXPECT_FLOAT_EQ(f.viewer.State().Faktor, 1e-4f);  // fakset reaches its maximum 10000
  EXPECT_EQ(f.viewer.Controls().Value(Spin::fakset), 10000);
  for (int i = 0; i < 400; ++i) f.viewer.KeyPress('-');
  EXPECT_TRUE(std::isfinite(f.viewer.State().Faktor));
  EXPECT_GT(f.viewer.Controls().Value(Spin::fakset), 0);
}

TEST(ViewerKeys, EscRestoresEveryDefaultWithTheShownFilesFaktor) {
  testing::TempDir dir;
  // 1 um wide, heights 0 to 40 nm: the file's height factor is 25.
  testing::WriteAfm(dir / "a.plt", 2, 1, {"0", "4E-8"});
  FakeViewer f;
  const Drawn defaults = Take(f.viewer.State());
  f.main.files = {dir / "a.plt"};
  ASSERT_TRUE(f.Show(0));
  for (char key : std::string("wwaqDWQbnmjklL+++")) f.viewer.KeyPress(key);
  f.viewer.KeyPress(27);
  Drawn want = defaults;
  want.faktor = 25;
  ExpectSame(Take(f.viewer.State()), want);
  ExpectControlsMirror(f.viewer);
  EXPECT_DOUBLE_EQ(f.viewer.Controls().Value(Spin::fakset), 1.0 / 25);
}

TEST(ViewerKeys, LightValuesStopAtTheirControlsLimits) {
  // lighta holds 0..1: a key beyond it leaves state and control agreeing.
  FakeViewer f;
  f.viewer.EditSpin(Spin::lighta, 1.0);
  f.viewer.KeyPress('j');
  EXPECT_EQ(f.viewer.Controls().Value(Spin::lighta), 1.0);
  for (float a : f.viewer.State().Amb) EXPECT_EQ(a, 1.0f);
  f.viewer.EditSpin(Spin::lights, 0.0);
  f.viewer.KeyPress('L');
  for (float s : f.viewer.State().Spec) EXPECT_EQ(s, 0.0f);
  for (int i = 0; i < 120; ++i) f.viewer.KeyPress('E');
  EXPECT_EQ(f.viewer.State().ZPos, -10.0f);
  EXPECT_EQ(f.viewer.Controls().Value(Spin::zmove), -10.0);
}

// ---- rotation bars and boxes ----

struct BoxCase {
  const char* typed;
  int bar;               // the bar afterwards (it starts at 3060)
  const char* finished;  // the box once editing has ended
};

// The value is taken while the user types, but the text stays as typed
// until editing ends; then a number is shown in the one-decimal format and
// anything else becomes the bar's angle in the general format.
TEST(ViewerRotation, BoxTextsMoveTheBarAndAreRewrittenWhenEditingEnds) {
  const BoxCase cases[] = {
      {"400", 3600, "360.0"},  // the bar keeps 0..3600
      {"3", 30, "3.0"},        {"-5", 0, "0.0"},
      {"24.25", 242, "24.2"},  // 242.5 rounds to even
      {"24.35", 244, "24.4"},  // 243.5 rounds to even
      {" 12.5 ", 125, "12.5"}, {"306", 3060, "306.0"},
      {"abc", 3060, "306"},                         // no number: the bar's angle, general format
      {"12,5", 3060, "306"},                        // "," is no decimal point here
      {"1e12", 3060, "306"},                        // tenfold beyond any bar position
      {"1e400", 3060, "306"},                       // infinite
      {"nan", 3060, "306"},    {"-", 3060, "306"},  // on the way to a number
      {"", 3060, "306"},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.typed);
    FakeViewer f;
    f.viewer.EditBox(Axis::X, c.typed);
    EXPECT_EQ(f.viewer.Controls().Bar(Axis::X), c.bar);
    EXPECT_EQ(f.viewer.Controls().Box(Axis::X), c.typed);
    EXPECT_FLOAT_EQ(f.viewer.State().Cube_RotationX, c.bar / 10.0f);
    EXPECT_EQ(f.redraws, c.bar != 3060 ? 1 : 0);
    f.viewer.FinishBoxEdit(Axis::X);
    EXPECT_EQ(f.viewer.Controls().Box(Axis::X), c.finished);
    EXPECT_EQ(f.viewer.Controls().Bar(Axis::X), c.bar);
  }
}

// Typed digit by digit, 45 is 45 degrees (not 4.05), 120 is 120; the text
// is rewritten at once when the angle changes by other means.
TEST(ViewerRotation, TypingDigitByDigitTakesTheWholeNumber) {
  FakeViewer f;
  for (const char* text : {"1", "12", "120"}) f.viewer.EditBox(Axis::Z, text);
  EXPECT_EQ(f.viewer.State().Cube_RotationZ, 120.0f);
  EXPECT_EQ(f.viewer.Controls().Box(Axis::Z), "120");
  for (const char* text : {"9", "90"}) f.viewer.EditBox(Axis::Y, text);
  EXPECT_EQ(f.viewer.State().Cube_RotationY, 90.0f);
  EXPECT_EQ(f.viewer.Controls().Box(Axis::Y), "90");
  f.viewer.KeyPress('a');
  EXPECT_EQ(f.viewer.Controls().Box(Axis::Y), "91.0");
  f.viewer.MoveBar(Axis::Z, 450);
  EXPECT_EQ(f.viewer.Controls().Box(Axis::Z), "45.0");
}

TEST(ViewerRotation, EachBoxDrivesItsOwnBarAndAngle) {
  FakeViewer f;
  f.viewer.EditBox(Axis::Y, "90");
  f.viewer.EditBox(Axis::Z, "45.5");
  EXPECT_EQ(f.viewer.Controls().Bar(Axis::Y), 900);
  EXPECT_EQ(f.viewer.State().Cube_RotationY, 90.0f);
  EXPECT_EQ(f.viewer.Controls().Bar(Axis::Z), 455);
  EXPECT_EQ(f.viewer.State().Cube_RotationZ, 45.5f);
  EXPECT_EQ(f.viewer.State().Cube_RotationX, 306.0f);
}

TEST(ViewerRotation, BarsSetAngleAndBox) {
  FakeViewer f;
  f.viewer.MoveBar(Axis::Z, 1234);
  EXPECT_FLOAT_EQ(f.viewer.State().Cube_RotationZ, 123.4f);
  EXPECT_EQ(f.viewer.Controls().Box(Axis::Z), "123.4");
  EXPECT_EQ(f.redraws, 1);
  f.viewer.MoveBar(Axis::Z, 1234);  // unchanged: no change event, no redraw
  EXPECT_EQ(f.redraws, 1);
  f.viewer.MoveBar(Axis::Y, 99999);
  EXPECT_EQ(f.viewer.Controls().Bar(Axis::Y), 3600);
  EXPECT_EQ(f.viewer.State().Cube_RotationY, 360.0f);
}

TEST(ViewerRotation, UsesTheUsersDecimalComma) {
  FakeViewer f(',');
  EXPECT_EQ(f.viewer.Controls().Box(Axis::X), "306,0");
  f.viewer.EditBox(Axis::X, "24,5");
  EXPECT_EQ(f.viewer.Controls().Bar(Axis::X), 245);
  f.viewer.FinishBoxEdit(Axis::X);
  EXPECT_EQ(f.viewer.Controls().Box(Axis::X), "24,5");
  f.viewer.EditBox(Axis::X, "12.5");  // "." is not the user's decimal point
  EXPECT_EQ(f.viewer.Controls().Bar(Axis::X), 245);
  f.viewer.FinishBoxEdit(Axis::X);
  EXPECT_EQ(f.viewer.Controls().Box(Axis::X), "24,5");
}

// ---- spin edits, check boxes, font lists ----

TEST(ViewerSpinEdits, EachWritesItsStateField) {
  struct Case {
    Spin spin;
    double value;
    std::function<float(const ViewerState&)> field;
  };
  const Case cases[] = {
      {Spin::xmove, 1.25, [](const ViewerState& s) { return s.XPos; }},
      {Spin::ymove, -3.5, [](const ViewerState& s) { return s.YPos; }},
      {Spin::zmove, -4.0, [](const ViewerState& s) { return s.ZPos; }},
      {Spin::lightx, 2.5, [](const ViewerState& s) { return s.Pos[0]; }},
      {Spin::lighty, 1.5, [](const ViewerState& s) { return s.Pos[2]; }},  // y of the panel
      {Spin::lightz, -1.5, [](const ViewerState& s) { return s.Pos[1]; }},
      {Spin::lighta, 0.5, [](const ViewerState& s) { return s.Amb[3]; }},
      {Spin::lightd, 0.75, [](const ViewerState& s) { return s.Diff[2]; }},
      {Spin::lights, 0.25, [](const ViewerState& s) { return s.Spec[1]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.spin).name);
    FakeViewer f;
    f.viewer.EditSpin(c.spin, c.value);
    EXPECT_EQ(c.field(f.viewer.State()), static_cast<float>(c.value));
    EXPECT_EQ(f.redraws, 1);
    EXPECT_EQ(f.viewer.State().Pos[3], 1.0f);
  }
}

TEST(ViewerSpinEdits, AllFourLightComponentsFollowTheirControl) {
  FakeViewer f;
  f.viewer.EditSpin(Spin::lightd, 0.9);
  for (float d : f.viewer.State().Diff) EXPECT_FLOAT_EQ(d, 0.9f);
}

TEST(ViewerSpinEdits, ValuesAreLimitedToTheirRanges) {
  FakeViewer f;
  f.viewer.EditSpin(Spin::lighta, 7);
  EXPECT_EQ(f.viewer.Controls().Value(Spin::lighta), 1.0);
  EXPECT_EQ(f.viewer.State().Amb[0], 1.0f);
  f.viewer.EditSpin(Spin::xmove, -25);
  EXPECT_EQ(f.viewer.State().XPos, -10.0f);
}

TEST(ViewerSpinEdits, FaksetSetsFaktorOrKeepsItWhenZero) {
  FakeViewer f;
  f.viewer.EditSpin(Spin::fakset, 0.5);
  EXPECT_EQ(f.viewer.State().Faktor, 2.0f);
  EXPECT_EQ(f.redraws, 1);

  f.viewer.EditSpin(Spin::fakset, 0);  // no factor: the previous one stays
  EXPECT_EQ(f.viewer.State().Faktor, 2.0f);
  f.viewer.EditSpin(Spin::fakset, -3);  // limited to 0: unchanged
  EXPECT_EQ(f.viewer.State().Faktor, 2.0f);
  f.viewer.KeyPress('z');  // the next key shows the factor in use again
  EXPECT_DOUBLE_EQ(f.viewer.Controls().Value(Spin::fakset), 0.5);

  f.viewer.EditSpin(Spin::fakset, 1e-300);  // 1 / value is no Single
  EXPECT_EQ(f.viewer.State().Faktor, 2.0f);
}

TEST(ViewerSpinEdits, CaptionPositionsOnlyRedraw) {
  FakeViewer f;
  const Drawn before = Take(f.viewer.State());
  f.viewer.EditSpin(Spin::zaxpos, 0.5);
  ExpectSame(Take(f.viewer.State()), before);
  EXPECT_EQ(f.viewer.Controls().Overlay().zaxpos, 0.5);
  EXPECT_EQ(f.redraws, 1);
}

TEST(ViewerChecks, ChangesRedrawAndShowTitleEnablesItsOptions) {
  FakeViewer f;
  EXPECT_TRUE(f.viewer.Controls().TitleOptionsEnabled());
  f.viewer.SetShowTitle(false);
  EXPECT_FALSE(f.viewer.Controls().TitleOptionsEnabled());
  EXPECT_FALSE(f.viewer.Controls().Overlay().showTitle);
  f.viewer.SetShowTitle(false);  // unchanged
  f.viewer.SetFullPath(true);
  f.viewer.SetShowLight(true);
  f.viewer.SetFontTitle(0);
  f.viewer.SetFontAxis(3);
  f.viewer.SetFontAxis(3);  // unchanged
  f.viewer.SetFontAxis(7);  // no such font
  f.viewer.SetFontTitle(-1);
  EXPECT_EQ(f.redraws, 5);
  const OverlayOptions overlay = f.viewer.Controls().Overlay();
  EXPECT_TRUE(overlay.fullPath);
  EXPECT_TRUE(overlay.showLight);
  EXPECT_EQ(overlay.fontTitle, 0);
  EXPECT_EQ(overlay.fontAxis, 3);
}

TEST(ViewerControls, StartShowingTheStateWithTheDesignedRestOfThePanel) {
  FakeViewer f;
  ExpectControlsMirror(f.viewer);
  const ViewerControls& c = f.viewer.Controls();
  EXPECT_EQ(c.Bar(Axis::X), 3060);
  EXPECT_EQ(c.Bar(Axis::Y), 1800);
  EXPECT_EQ(c.Bar(Axis::Z), 240);
  EXPECT_EQ(c.Box(Axis::Y), "180.0");
  EXPECT_EQ(c.Box(Axis::Z), "24.0");
  EXPECT_EQ(c.Value(Spin::xaxpos), 0.2);
  EXPECT_EQ(c.Value(Spin::zaxpos), 0.1);
  EXPECT_TRUE(c.showtitle);
  EXPECT_FALSE(c.fullpath);
  EXPECT_FALSE(c.showlight);
  EXPECT_EQ(kFontNames[c.fonttitle], "Helvetica 10");
  EXPECT_EQ(kFontNames[c.fontaxis], "Helvetica 18");
  EXPECT_GT(f.viewer.State().Faktor, 0);
  EXPECT_EQ(f.redraws, 0);
}

// ---- mouse ----

TEST(ViewerMouse, DragTurnsAndWheelMovesThroughTheSameRules) {
  FakeViewer f;
  f.viewer.Drag(20, -12);  // half a degree per pixel
  EXPECT_FLOAT_EQ(f.viewer.State().Cube_RotationZ, 34.0f);
  EXPECT_FLOAT_EQ(f.viewer.State().Cube_RotationX, 300.0f);
  ExpectControlsMirror(f.viewer);
  EXPECT_EQ(f.redraws, 1);
  f.viewer.Drag(0, 200);  // on past 360
  EXPECT_FLOAT_EQ(f.viewer.State().Cube_RotationX, 40.0f);
  f.viewer.Drag(-100, 0);  // back past 0
  EXPECT_FLOAT_EQ(f.viewer.State().Cube_RotationZ, 344.0f);
  f.viewer.Wheel(2);  // nearer
  EXPECT_FLOAT_EQ(f.viewer.State().ZPos, -1.9f);
  f.viewer.Wheel(-1000);
  EXPECT_EQ(f.viewer.State().ZPos, -10.0f);  // zmove's limit
  ExpectControlsMirror(f.viewer);
}

}  // namespace
}  // namespace rastelo
