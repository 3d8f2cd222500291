// Pictures of the scene painter, drawn by Mesa into an offscreen frame as the
// viewer window draws them, and saved as BMP: what a person would check on
// the surface, the captions, the title and the light marker, with tolerances
// instead of exact bytes; the surface's buffers against the quad strips it
// replaces, its levels of detail, frames drawn in pieces and holes where
// samples have no height.
#include <GL/gl.h>

#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "picture_support.h"
#include "viewer/gl/offscreen.h"
#include "viewer/gl/overlay.h"
#include "viewer/gl/painter.h"
#include "viewer/gl/savepicture.h"
#include "viewer/gl/sceneframe.h"
#include "viewer/gl/surfacebuffers.h"
#include "viewer/surface.h"

namespace rastelo::picture {
namespace {

using testing::TempDir;

// A bare view that draws the scene with the painter into a frame of its
// size, as the viewer window does, and saves a freshly drawn frame.
// `titelwarn` follows the title as the viewer window's warning does.
class SceneView {
 public:
  ViewerState state;
  OverlayOptions options;
  std::string titelwarn = "unchanged";
  std::int32_t level = 0;
  SurfaceBuffers surface;

  SceneView() {
    state.Faktor = state.OrigFaktor = 4;
    state.XScale = "1.00 \xB5m";
    state.YScale = "2.00 \xB5m";
    state.ZScale = "30.00 nm";
    state.FileName = "/data/session 3/scan1.stp";
  }
  ~SceneView() {
    makeCurrent();
    surface.Release();
    frame_.Release();
    doneCurrent();
  }
  SceneView(const SceneView&) = delete;
  SceneView& operator=(const SceneView&) = delete;

  void resize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  int width() const { return width_; }
  int height() const { return height_; }
  // The context current with the frame bound, its viewport the whole frame.
  void makeCurrent() {
    gl_.MakeCurrent();
    EXPECT_TRUE(frame_.Bind(width_, height_));
    glViewport(0, 0, width_, height_);
  }
  void doneCurrent() { gl_.Release(); }

  Picture Draw(const std::string& fileName) {
    makeCurrent();
    Paint();
    glFinish();
    SavePicture(fileName);
    doneCurrent();
    return ReadPicture(fileName);
  }

  // Draws the frame in pieces of `spans` spans, as the window draws a large
  // surface between events.
  Picture DrawInPieces(const std::string& fileName, std::int64_t spans) {
    makeCurrent();
    ClearScene();
    const std::int64_t all = surface.Plan().levels[static_cast<std::size_t>(level)].Spans();
    for (std::int64_t first = 0; first < all; first += spans) {
      PaintSurfaceSpans(state, width(), height(), surface, level, first, first + spans);
      glFlush();
    }
    PaintRimAndOverlay(state, options, width(), height(), surface, level);
    glFinish();
    SavePicture(fileName);
    doneCurrent();
    return ReadPicture(fileName);
  }

 private:
  void Paint() {
    const TitleFit title = PaintScene(state, options, width(), height(), surface, level);
    if (title != TitleFit::NotShown) titelwarn = title == TitleFit::TooLong ? "too long" : "";
  }

  OffscreenView gl_{1, 1};
  SceneFrame frame_;
  int width_ = 400, height_ = 300;
};

class Scene : public ::testing::Test {
 protected:
  TempDir dir;
  int saved = 0;
  Picture Draw(SceneView& view) {
    return view.Draw(dir / ("p" + std::to_string(saved++) + ".bmp"));
  }
};

// The distinct colours met along one row of pixels, in order, leaving out
// the background and the mixtures between neighbouring colours.
std::vector<Colour> ColoursAlongRow(const Picture& p, int y) {
  std::vector<Colour> seen;
  for (int x = 0; x < p.width; ++x) {
    const Colour c = Classify(p.At(x, y));
    if (c == Colour::Background || c == Colour::Other || c == Colour::Dark) continue;
    if (seen.empty() || seen.back() != c) seen.push_back(c);
  }
  return seen;
}

std::string Names(const std::vector<Colour>& colours) {
  std::string text;
  for (Colour c : colours) text += std::string(Name(c)) + " ";
  return text;
}

TEST_F(Scene, ColoursRunFromBlueThroughGreenYellowAndRedToWhiteAsHeightsRise) {
  SceneView view;
  TiltedPlane(view.state, 64, 48);
  TopView(view.state);
  const Picture p = Draw(view);
  const std::vector<Colour> expected = {Colour::Blue, Colour::Green, Colour::Yellow, Colour::Red,
                                        Colour::White};
  for (int y : {p.height / 2 - 20, p.height / 2, p.height / 2 + 20})
    EXPECT_EQ(Names(ColoursAlongRow(p, y)), Names(expected)) << "row " << y;
}

TEST_F(Scene, SingleBumpIsWhiteOnTopAndBlueAtItsFoot) {
  SceneView view;
  SingleBump(view.state, 101);
  TopView(view.state);
  const Picture p = Draw(view);
  EXPECT_EQ(Name(Classify(p.At(p.width / 2, p.height / 2))), std::string("white"));
  // Inside the square near its corners, and halfway out, in every direction.
  for (auto [dx, dy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) {
    const int x = p.width / 2 + dx * 50, y = p.height / 2 + dy * 50;
    EXPECT_EQ(Name(Classify(p.At(x, y))), std::string("blue")) << x << ", " << y;
  }
  EXPECT_GT(Count(p, Colour::Green), 100);
  EXPECT_GT(Count(p, Colour::Yellow), 100);
  EXPECT_GT(Count(p, Colour::Red), 100);
}

TEST_F(Scene, FlatImageIsOneBlueSquare) {
  SceneView view;
  FlatImage(view.state, 40);
  const Picture p = Draw(view);
  EXPECT_GT(Count(p, Colour::Blue), 5000);
  for (Colour c : {Colour::Green, Colour::Yellow, Colour::Red, Colour::White})
    EXPECT_EQ(Count(p, c), 0) << Name(c);
}

TEST_F(Scene, StripsOfOneColumnOrRowHaveNoSurfaceButWallsAndPlate) {
  struct Case {
    std::int32_t mx, my;
  };
  for (const Case c : {Case{1, 50}, Case{50, 1}}) {
    SceneView view;
    Fill(view.state, c.mx, c.my,
         [](std::int32_t i, std::int32_t j) { return (i + j) % 2 ? 1.f : 0.f; });
    const Picture p = Draw(view);
    SCOPED_TRACE(std::to_string(c.mx) + " x " + std::to_string(c.my));
    for (Colour colour : {Colour::Blue, Colour::Green, Colour::Yellow, Colour::Red})
      EXPECT_EQ(Count(p, colour), 0) << Name(colour);
    EXPECT_GT(
        Count(p, 0, 0, p.width, p.height, [](Rgb c) { return Classify(c) != Colour::Background; }),
        3000)
        << "the grey plate is missing";
  }
}

// The bounding box of the pixels where two pictures differ, and how many of
// the differing pixels of `b` have the colour `colour`.
struct Difference {
  int count = 0, ofColour = 0;
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  double CentreX() const { return (left + right) / 2.0; }
  double CentreY() const { return (top + bottom) / 2.0; }
};
Difference Compare(const Picture& a, const Picture& b, Colour colour) {
  Difference d;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const Rgb p = a.At(x, y), q = b.At(x, y);
      if (p == q) continue;
      ++d.count;
      d.ofColour += Classify(q) == colour;
      d.left = std::min(d.left, x), d.right = std::max(d.right, x);
      d.top = std::min(d.top, y), d.bottom = std::max(d.bottom, y);
    }
  return d;
}

TEST_F(Scene, AxisCaptionsAreDarkTextAtTheirPointsOfTheScene) {
  // Seen from above, the square's centre is the picture's centre: the x
  // caption stands on the middle row left of the square, the y caption
  // starts at the middle column below it, the z caption at the upper left.
  // In the first view of a file the surface is seen from the front left and
  // above, the height axis at the back left corner: x caption at the left,
  // y caption at the lower right, z caption at the upper left.
  struct Case {
    std::string ViewerState::*scale;
    const char* name;
    bool topView;
    std::function<bool(const Difference&, int width, int height)> inPlace;
  };
  const Case cases[] = {
      {&ViewerState::XScale, "x from above", true,
       [](const Difference& d, int w, int h) {
         return std::abs(d.bottom - h / 2) <= 2 && d.left < w / 2;
       }},
      {&ViewerState::YScale, "y from above", true,
       [](const Difference& d, int w, int h) { return d.left > w / 2 && d.bottom > h / 2 + 50; }},
      {&ViewerState::ZScale, "z from above", true,
       [](const Difference& d, int w, int h) { return d.left < w / 2 && d.bottom < h / 2 - 30; }},
      {&ViewerState::XScale, "x first view", false,
       [](const Difference& d, int w, int h) { return d.left < w / 3 && d.top > h / 2; }},
      {&ViewerState::YScale, "y first view", false,
       [](const Difference& d, int w, int h) { return d.left > w / 2 && d.top > h * 2 / 3; }},
      {&ViewerState::ZScale, "z first view", false,
       [](const Difference& d, int w, int h) { return d.left < w / 3 && d.bottom < h / 2 - 30; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneView view;
    TiltedPlane(view.state, 30, 30);
    if (c.topView) TopView(view.state);
    view.state.*c.scale = "";
    const Picture without = Draw(view);
    view.state.*c.scale = "123.45 nm";
    const Picture with = Draw(view);
    const Difference d = Compare(without, with, Colour::Dark);
    EXPECT_GT(d.count, 60);
    EXPECT_GT(d.ofColour, d.count * 9 / 10) << "caption not in dark text";
    EXPECT_TRUE(c.inPlace(d, with.width, with.height))
        << "text from " << d.left << ", " << d.top << " to " << d.right << ", " << d.bottom;
    EXPECT_LT(d.bottom - d.top, 30) << "a caption is one line of text";
  }
}

// A caption whose point of the scene lies too near the right edge for its
// text (the y caption of the first view, made long) ends at the edge, whole,
// instead of running off it.
TEST_F(Scene, ACaptionNearTheRightEdgeIsShownWhole) {
  SceneView view;
  TiltedPlane(view.state, 30, 30);
  view.state.YScale = "";
  const Picture without = Draw(view);
  view.state.YScale = "960.00 nm, long enough to pass the edge";
  const Picture with = Draw(view);
  const Difference d = Compare(without, with, Colour::Dark);
  const int width = TextWidth(FontOfItem(view.options.fontAxis), "Y: " + view.state.YScale);
  ASSERT_GT(d.count, 60);
  EXPECT_LE(d.right, with.width - 1);
  EXPECT_GE(d.right - d.left + 1, width - 3) << "the caption is cut";
  EXPECT_GE(d.right, with.width - 4) << "the caption ends at the edge";
}

TEST_F(Scene, HeightCaptionRisesWhenTheSurfaceGrowsHigher) {
  // The z caption stands halfway up the height axis, which doubles in length
  // when the height divisor is halved.
  SceneView view;
  SingleBump(view.state, 40);
  std::vector<double> heights;
  for (float faktor : {4.0f, 2.0f, 1.0f}) {
    view.state.Faktor = faktor;
    view.state.ZScale = "";
    const Picture without = Draw(view);
    view.state.ZScale = "12.00 nm";
    heights.push_back(Compare(without, Draw(view), Colour::Dark).CentreY());
  }
  EXPECT_GT(heights[0] - heights[1], 5);
  EXPECT_GT(heights[1] - heights[2], 5);
}

int PurpleCentreX(const Picture& p, int* count) {
  long sum = 0;
  *count = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < p.width; ++x)
      if (Classify(p.At(x, y)) == Colour::Purple) ++*count, sum += x;
  return *count ? int(sum / *count) : -1;
}

TEST_F(Scene, TitleIsPurpleTextCentredAtTheTop) {
  SceneView view;
  FlatImage(view.state, 20);
  const Picture p = Draw(view);
  int purple = 0;
  EXPECT_NEAR(PurpleCentreX(p, &purple), p.width / 2, 4);
  EXPECT_GT(purple, 30);
  EXPECT_EQ(view.titelwarn, "");
  EXPECT_EQ(Count(p, 0, 40, p.width, p.height, [](Rgb c) { return Classify(c) == Colour::Purple; }),
            0)
      << "purple below the title line";
}

TEST_F(Scene, ClearedShowTitleRemovesTheTitleAndLeavesTheWarningAlone) {
  SceneView view;
  FlatImage(view.state, 20);
  view.options.showTitle = false;
  view.titelwarn = "unchanged";
  const Picture p = Draw(view);
  int purple = 0;
  PurpleCentreX(p, &purple);
  EXPECT_EQ(purple, 0);
  EXPECT_EQ(view.titelwarn, "unchanged");
}

TEST_F(Scene, FullPathShowsTheWholePathElseTheFileNameOnly) {
  SceneView view;
  FlatImage(view.state, 20);
  int nameOnly = 0, wholePath = 0;
  PurpleCentreX(Draw(view), &nameOnly);
  view.options.fullPath = true;
  PurpleCentreX(Draw(view), &wholePath);
  // "/data/session 3/scan1.stp" has about three times the letters of "scan1.stp".
  EXPECT_GT(wholePath, 2 * nameOnly);
}

TEST_F(Scene, TitleWiderThanTheViewGivesTooLongUntilTheViewIsWideEnough) {
  SceneView view;
  FlatImage(view.state, 20);
  view.state.FileName = "/" + std::string(70, 'W') + ".stp";  // about 660 pixels in Helvetica 10
  int purple = 0;
  PurpleCentreX(Draw(view), &purple);
  EXPECT_EQ(view.titelwarn, "too long");
  EXPECT_EQ(purple, 0);

  view.resize(800, 300);
  QTest::qWait(50);
  const Picture wide = Draw(view);
  EXPECT_EQ(view.titelwarn, "");
  EXPECT_NEAR(PurpleCentreX(wide, &purple), 400, 4);
  EXPECT_GT(purple, 200);

  view.resize(400, 300);
  QTest::qWait(50);
  Draw(view);
  EXPECT_EQ(view.titelwarn, "too long");
}

TEST_F(Scene, FontItemOutsideTheListDrawsWithTheNearestItem) {
  SceneView view;
  FlatImage(view.state, 20);
  struct Case {
    int item, nearest;
  };
  for (const Case c : {Case{-1, 0}, Case{7, 6}, Case{1000, 6}}) {
    view.options.fontTitle = view.options.fontAxis = c.nearest;
    const Picture expected = Draw(view);
    view.options.fontTitle = view.options.fontAxis = c.item;
    EXPECT_EQ(Differing(expected, Draw(view)), 0) << "item " << c.item;
  }
}

TEST_F(Scene, TurningMovingAndRelightingChangeThePictureAndUndoingRestoresIt) {
  struct Case {
    const char* what;
    float* (*field)(ViewerState&);
    float step;
  };
  const Case cases[] = {
      {"turn about x", [](ViewerState& s) { return &s.Cube_RotationX; }, 10},
      {"turn about y", [](ViewerState& s) { return &s.Cube_RotationY; }, 10},
      {"turn about z", [](ViewerState& s) { return &s.Cube_RotationZ; }, 10},
      {"move along x", [](ViewerState& s) { return &s.XPos; }, 0.1f},
      {"move nearer", [](ViewerState& s) { return &s.ZPos; }, 0.3f},
      {"move the light", [](ViewerState& s) { return &s.Pos[2]; }, -0.5f},
  };
  SceneView view;
  SingleBump(view.state, 60);
  const Picture before = Draw(view);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    *c.field(view.state) += c.step;
    EXPECT_GT(Differing(before, Draw(view)), 1000);
    *c.field(view.state) -= c.step;
    EXPECT_EQ(Differing(before, Draw(view)), 0);
  }
}

TEST_F(Scene, ShowLightAddsASmallMarkerAndNothingElse) {
  SceneView view;
  SingleBump(view.state, 60);
  const Picture without = Draw(view);
  view.options.showLight = true;
  const Picture with = Draw(view);
  const Difference d = Compare(without, with, Colour::Olive);
  EXPECT_GT(d.count, 15);
  EXPECT_GT(d.ofColour, d.count / 2) << "the marker is drawn in its olive colour";
  EXPECT_LT(d.right - d.left, 60);
  EXPECT_LT(d.bottom - d.top, 60);
  // The next frame starts afresh from the camera: the marker's move is gone.
  view.options.showLight = false;
  EXPECT_EQ(Differing(without, Draw(view)), 0);
}

TEST_F(Scene, NoFileLoadedYetGivesAWhiteFrame) {
  SceneView view;
  view.state.Faktor = 0;
  view.titelwarn = "unchanged";
  const Picture p = Draw(view);
  EXPECT_EQ(Count(p, Colour::Background), p.width * p.height);
  EXPECT_EQ(view.titelwarn, "unchanged");
}

// The picture as the surface was drawn before vertex buffers: one quad strip
// per column pair, four walls, the plate and the axes, sent vertex by vertex.
// Heights are divided by the factor before they are sent.
void DrawWithQuadStrips(const ViewerState& s) {
  const std::int32_t mx = s.MXSize, my = s.MYSize;
  auto x = [&](std::int32_t i) {
    return static_cast<float>(static_cast<long double>(i) / mx - 0.5L);
  };
  auto y = [&](std::int32_t j) {
    return static_cast<float>(static_cast<long double>(j) / my - 0.5L);
  };
  auto z = [&](std::int32_t i, std::int32_t j) {
    return static_cast<float>(static_cast<long double>(s.Matrix(i, j)) / s.Faktor);
  };
  auto corner = [&](std::int32_t i, std::int32_t j) {
    const auto& c = s.ColorTable[static_cast<std::size_t>(ColourIndex(s.Matrix(i, j)))];
    glColor3d(c[0], c[1], c[2]);
    glVertex3f(x(i), y(j), z(i, j));
  };
  for (std::int32_t X = 2; X <= mx; ++X) {
    glBegin(GL_QUAD_STRIP);
    for (std::int32_t Y = 2; Y <= my; ++Y) {
      corner(X - 1, Y - 1);
      corner(X, Y - 1);
      corner(X - 1, Y);
      corner(X, Y);
    }
    glEnd();
  }
  glColor3f(0.5f, 0.5f, 0.5f);
  for (std::int32_t row : {1, my}) {
    glBegin(GL_QUAD_STRIP);
    for (std::int32_t i = 1; i <= mx; ++i) {
      glVertex3f(x(i), y(row), z(i, row));
      glVertex3f(x(i), y(row), -0.01f);
    }
    glEnd();
  }
  for (std::int32_t column : {1, mx}) {
    glBegin(GL_QUAD_STRIP);
    for (std::int32_t j = 1; j <= my; ++j) {
      glVertex3f(x(column), y(j), z(column, j));
      glVertex3f(x(column), y(j), -0.01f);
    }
    glEnd();
  }
  glBegin(GL_QUAD_STRIP);
  for (float v : {-0.5f, 0.5f})
    for (float u : {-0.5f, 0.5f}) glVertex3f(u, v, -0.01f);
  glEnd();
  glColor3f(0, 0, 0);
  glBegin(GL_LINES);
  glVertex3f(-0.5f, 0.5f, -0.01f);
  glVertex3f(-0.5f, 0.5f, 1 / s.Faktor);
  glVertex3f(-0.5f, -0.5f, -0.01f);
  glVertex3f(0.5f, -0.5f, -0.01f);
  glVertex3f(-0.5f, 0.5f, -0.01f);
  glVertex3f(-0.5f, -0.5f, -0.01f);
  glEnd();
}

TEST_F(Scene, BuffersDrawTheSamePictureAsQuadStrips) {
  for (const bool topView : {false, true}) {
    SCOPED_TRACE(topView ? "from above" : "first view");
    SceneView view;
    SingleBump(view.state, 150);
    view.state.Matrix(30, 40) = 1;  // a spike: colours and heights change within a cell
    if (topView) TopView(view.state);
    view.state.XScale = view.state.YScale = view.state.ZScale = "";
    view.options.showTitle = false;
    const Picture buffers = Draw(view);

    // The same frame with the surface sent as quad strips, in the camera and
    // light the painter sets up; its captions come after (its walls, plate
    // and axes again, which the depth test leaves out).
    view.makeCurrent();
    ClearScene();
    PaintSurfaceSpans(view.state, view.width(), view.height(), view.surface, 0, 0, 0);
    glMaterialfv(GL_FRONT, GL_SPECULAR, kSurfaceSpecular.data());
    DrawWithQuadStrips(view.state);
    PaintRimAndOverlay(view.state, view.options, view.width(), view.height(), view.surface, 0);
    glFinish();
    const std::string name = dir / "strips.bmp";
    SavePicture(name);
    view.doneCurrent();
    const Picture strips = ReadPicture(name);
    EXPECT_LE(Differing(buffers, strips), buffers.width * buffers.height / 1000);
    EXPECT_GT(Count(strips, Colour::Red), 300);
  }
}

TEST_F(Scene, AFrameDrawnInPiecesIsTheWholeFrame) {
  SceneView view;
  SingleBump(view.state, 300);
  const Picture whole = Draw(view);
  // Pieces within a band, across bands, of whole bands (299 row pairs).
  for (std::int64_t spans : {1, 7, 299, 1000}) {
    SCOPED_TRACE(spans);
    EXPECT_EQ(Differing(whole, view.DrawInPieces(dir / "pieces.bmp", spans)), 0);
  }
}

TEST_F(Scene, CoarserLevelsAreCloseAndEachLevelIsExactAgain) {
  SceneView view;
  SingleBump(view.state, 1024);
  const Picture full = Draw(view);
  const std::int32_t coarse = 2;  // a grid of every third column and row
  ASSERT_EQ(view.surface.Plan().levels[coarse].Step(), 3);
  view.level = coarse;
  const Picture coarser = Draw(view);
  view.level = 0;
  const Picture fullAgain = Draw(view);

  const int area = full.width * full.height;
  EXPECT_GT(Differing(full, coarser), 0) << "the coarse frame drew the full surface";
  EXPECT_LT(Differing(full, coarser), area / 20) << "the coarse frame is not the same picture";
  EXPECT_EQ(Differing(full, fullAgain), 0);

  SceneView fresh;  // the full level built directly
  SingleBump(fresh.state, 1024);
  EXPECT_EQ(Differing(full, Draw(fresh)), 0);

  // A new height factor: every level follows it without being rebuilt.
  for (SceneView* v : {&view, &fresh}) {
    v->state.Faktor = 2;
    v->level = coarse;
  }
  EXPECT_EQ(Differing(Draw(fresh), Draw(view)), 0) << "a stale coarse surface";
  view.level = fresh.level = 0;
  EXPECT_EQ(Differing(Draw(fresh), Draw(view)), 0);
}

TEST_F(Scene, ALevelWithoutMemoryIsDrawnFromTheNextCoarserOne) {
  SceneView view;
  SingleBump(view.state, 600);
  view.level = 1;
  const Picture coarser = Draw(view);
  SceneView refused;
  SingleBump(refused.state, 600);
  refused.makeCurrent();
  refused.surface.Start(refused.state);
  refused.surface.Drop(0);  // as when the driver refuses its buffer
  refused.doneCurrent();
  EXPECT_EQ(Differing(coarser, Draw(refused)), 0);
}

TEST_F(Scene, SamplesWithoutAHeightAreHolesDownToThePlate) {
  SceneView view;
  SingleBump(view.state, 101);
  TopView(view.state);
  const Picture whole = Draw(view);
  for (std::int32_t i = 40; i <= 62; ++i)
    for (std::int32_t j = 40; j <= 62; ++j)
      view.state.Matrix(i, j) = std::numeric_limits<float>::quiet_NaN();
  view.state.SurfaceVersion = NewSurfaceVersion();
  const Picture holed = Draw(view);
  const int x = holed.width / 2, y = holed.height / 2;
  EXPECT_EQ(Name(Classify(whole.At(x, y))), std::string("white"));
  // Through the hole the grey plate shows, not a colour of the scale.
  const Rgb seen = holed.At(x, y);
  EXPECT_LT(std::max({seen.r, seen.g, seen.b}) - std::min({seen.r, seen.g, seen.b}), 10)
      << seen.r << " " << seen.g << " " << seen.b;
  EXPECT_LT(Count(holed, Colour::White), Count(whole, Colour::White) / 4);
  EXPECT_GT(Count(holed, Colour::Blue), Count(whole, Colour::Blue) * 9 / 10) << "only the hole";
}

// Runs a command and returns what it printed.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
  }
  return text;
}

TEST_F(Scene, CommonImageProgramsOpenTheSavedPicture) {
  SceneView view;
  TiltedPlane(view.state, 30, 30);
  TopView(view.state);
  const std::string file = dir / "view.bmp";
  const Picture p = view.Draw(file);
  int transparent = 0;
  for (std::size_t alpha = 54 + 3; alpha < p.bytes.size(); alpha += 4)
    transparent += static_cast<std::uint8_t>(p.bytes[alpha]) != 255;
  EXPECT_EQ(transparent, 0) << "pixels that programs would show see-through";
  // A pixel of the surface and the top left corner, as the programs see them.
  const int x = p.width / 2, y = p.height / 2;
  std::string expected = std::to_string(p.width) + " " + std::to_string(p.height);
  for (Rgb c : {p.At(x, y), p.At(0, 0)})
    expected += " " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);

  const std::string pillow = "/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" +
                             file +
                             "').convert('RGB'); print(*im.size, *[','.join(map(str, "
                             "im.getpixel(p))) for p in [(" +
                             std::to_string(x) + "," + std::to_string(y) + "), (0, 0)]])\" 2>&1";
  ASSERT_EQ(Output(pillow), expected + "\n") << "Pillow";

  // ImageMagick is not among the packages the build installs; where it is
  // there (a real one, not some other program called convert), it must read
  // the picture the same way.
  if (std::system("convert -version 2>/dev/null | grep -q ImageMagick") != 0)
    GTEST_SKIP() << "no ImageMagick";
  const std::string magick = "convert '" + file + "' -format '%w %h %[fx:int(255*p{" +
                             std::to_string(x) + "," + std::to_string(y) + "}.r)],%[fx:int(255*p{" +
                             std::to_string(x) + "," + std::to_string(y) + "}.g)],%[fx:int(255*p{" +
                             std::to_string(x) + "," + std::to_string(y) +
                             "}.b)] %[fx:int(255*p{0,0}.r)],%[fx:int(255*p{0,0}.g)],%[fx:int(255*"
                             "p{0,0}.b)]\\n' info: 2>&1";
  EXPECT_EQ(Output(magick), expected + "\n") << "ImageMagick";
}

TEST(TitleText, ShowsTheFileNameOrTheWholePathInTheFontsLatin1) {
  struct Case {
    std::string fileName;
    bool fullPath;
    std::string shown;
  };
  const Case cases[] = {
      {"C:\\data\\scan1.stp", false, "scan1.stp"},
      {"C:\\data\\scan1.stp", true, "C:\\data\\scan1.stp"},
      {"C:scan2.stp", false, "scan2.stp"},
      {"/home/lab/2024/tip 3.sca", false, "tip 3.sca"},
      {"plain.stp", false, "plain.stp"},
      {"/data/", false, ""},
      // UTF-8 names from the file system become the fonts' Latin-1 bytes;
      // what Latin-1 cannot hold, or bytes that are no UTF-8, stay as they are.
      {"/data/Gr\xC3\xB6\xC3\x9F"
       "e \xC2\xB5m.stp",
       false,
       "Gr\xF6\xDF"
       "e \xB5m.stp"},
      {"/data/\xE6\x97\xA5.stp", false, "\xE6\x97\xA5.stp"},
      {"/data/\xB5m.stp", false, "\xB5m.stp"},
  };
  for (const Case& c : cases) EXPECT_EQ(TitleText(c.fileName, c.fullPath), c.shown) << c.fileName;
}

TEST_F(Scene, ResizeKeepsTheViewAtLeastOnePixelHigh) {
  SceneView view;
  struct Case {
    int width, height, viewportHeight;
  };
  view.makeCurrent();
  for (const Case c : {Case{300, 0, 1}, Case{300, 200, 200}, Case{0, 0, 1}}) {
    ResizeView(c.width, c.height);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], c.width);
    EXPECT_EQ(viewport[3], c.viewportHeight);
    EXPECT_EQ(glGetViewportWidth(), c.width);
    EXPECT_EQ(glGetViewportHeight(), c.viewportHeight);
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    for (float v : projection) EXPECT_TRUE(std::isfinite(v)) << c.width << " x " << c.height;
  }
  view.doneCurrent();
}

}  // namespace
}  // namespace rastelo::picture

int main(int argc, char** argv) {
  return rastelo::picture::RunPictureTests(argc, argv);
}
