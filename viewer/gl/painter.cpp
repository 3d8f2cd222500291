#include "viewer/gl/painter.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "heightmap/errors.h"
#include "viewer/gl/overlay.h"

namespace rastelo {

namespace {
constexpr float kMarkerColour[3] = {0.5f, 0.5f, 0.0f};
constexpr float kTitleColour[3] = {0.6f, 0.0f, 0.7f};
constexpr int kTitleBaselineBelowTop = 20;

void SetPerspective(int width, int height, double farPlane) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, static_cast<double>(width) / std::max(height, 1), 0.1, farPlane);
}

// Projection, camera and light of a frame; the modelview matrix is left in
// the surface's object frame.
void SetUpScene(const ViewerState& state, int viewWidth, int viewHeight) {
  glEnable(GL_DEPTH_TEST);
  // The current colour sets the specular reflectance of both faces only;
  // ambient and diffuse keep the default grey material.
  glColorMaterial(GL_FRONT_AND_BACK, GL_SPECULAR);
  glEnable(GL_COLOR_MATERIAL);
  glShadeModel(GL_SMOOTH);
  SetPerspective(viewWidth, viewHeight, 100.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);

  glTranslatef(state.XPos, state.YPos, state.ZPos);
  glRotatef(state.Cube_RotationX, 1, 0, 0);
  glRotatef(state.Cube_RotationY - 180, 0, 1, 0);
  glRotatef(state.Cube_RotationZ, 0, 0, 1);

  // Given after the camera transform, the light sits in the object frame
  // and turns with the surface.
  glLightfv(GL_LIGHT0, GL_SPECULAR, state.Spec.data());
  glLightfv(GL_LIGHT0, GL_POSITION, state.Pos.data());
  glLightfv(GL_LIGHT0, GL_DIFFUSE, state.Diff.data());
  glLightfv(GL_LIGHT0, GL_AMBIENT, state.Amb.data());
  // Every vertex is lit with the upward normal of the base plane.
  glNormal3f(0, 0, 1);
}

// A caption fixed to a point of the scene: the raster position and its lit
// colour are taken at that point before switching to pixel coordinates.
// Where the text would run past the view's right edge (a point near it, as
// the surface is turned), it starts as far left as it must to end there.
void WriteCaption(float x, float y, float z, const BitmapFont& font, const std::string& text) {
  glRasterPos3f(x, y, z);
  GLint valid = GL_FALSE;
  glGetIntegerv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
  if (valid) {
    GLfloat at[4];
    glGetFloatv(GL_CURRENT_RASTER_POSITION, at);
    const float over = at[0] + static_cast<float>(TextWidth(font, text)) -
                       static_cast<float>(glGetViewportWidth());
    // A bitmap of no pixels moves the raster position, keeping its colour.
    if (over > 0) glBitmap(0, 0, 0, 0, -std::min(over, at[0]), 0, nullptr);
  }
  glEnter2D();
  glColor3f(0, 0, 0);
  glWrite(font, text);
  glLeave2D();
}

TitleFit WriteTitle(const ViewerState& state, const OverlayOptions& options) {
  const std::string text = TitleText(state.FileName, options.fullPath);
  glEnter2D();
  glColor3fv(kTitleColour);
  const BitmapFont& font = FontOfItem(options.fontTitle);
  const int length = TextWidth(font, text);
  const int width = glGetViewportWidth();
  const bool fits = length <= width;
  if (fits) {
    // The raster colour is fixed when the raster position is set. With the
    // scene's light on, a point of the 2-D overlay is lit from behind and the
    // title would come out near black instead of in its colour.
    glDisable(GL_LIGHTING);
    glRasterPos2f(static_cast<float>(width / 2.0 - length / 2.0),
                  static_cast<float>(glGetViewportHeight() - kTitleBaselineBelowTop));
    glEnable(GL_LIGHTING);
    glWrite(font, text);
  }
  glLeave2D();
  return fits ? TitleFit::Fits : TitleFit::TooLong;
}

// A small cross parallel to the base plane and a stroke across it, at the
// light's position in the object frame. Drawn unlit: lit with the surface's
// upward normal, the lines right at the light come out nearly black.
void DrawLightMarker(const ViewerState& state) {
  glColor3fv(kMarkerColour);
  glTranslatef(state.Pos[0], state.Pos[1], state.Pos[2]);
  glDisable(GL_LIGHTING);
  glBegin(GL_LINES);
  glVertex3f(0.05f, 0.05f, 0.01f);
  glVertex3f(-0.05f, -0.05f, 0.01f);
  glVertex3f(-0.05f, 0.05f, 0.01f);
  glVertex3f(0.05f, -0.05f, 0.01f);
  glVertex3f(0.01f, 0.01f, 0.05f);
  glVertex3f(0.01f, 0.01f, -0.05f);
  glEnd();
  glEnable(GL_LIGHTING);
}

// The finest complete level from `level` on, built here when needed.
std::int32_t BuildLevel(const ViewerState& state, SurfaceBuffers& surface, std::int32_t level) {
  if (!surface.Holds(state.SurfaceVersion)) surface.Start(state);
  for (level = std::max(level, 0); level < surface.Levels(); ++level)
    if (surface.Fill(state, level)) return level;
  throw MemoryError("not enough memory to draw the surface of an image of " +
                    std::to_string(state.MXSize) + " x " + std::to_string(state.MYSize) +
                    " samples");
}
}  // namespace

bool HasScene(const ViewerState& state) {
  // Before the first file is loaded there is no height divisor and nothing
  // to draw; every height would be infinite.
  return state.Faktor > 0 && std::isfinite(state.Faktor);
}

void ClearScene() {
  glClearColor(1, 1, 1, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void PaintSurfaceSpans(const ViewerState& state, int viewWidth, int viewHeight,
                       const SurfaceBuffers& surface, std::int32_t level, std::int64_t firstSpan,
                       std::int64_t endSpan) {
  if (!HasScene(state)) return;
  SetUpScene(state, viewWidth, viewHeight);
  glMaterialfv(GL_FRONT, GL_SPECULAR, kSurfaceSpecular.data());
  // The buffers hold the normalised heights; the height factor scales them
  // here. The normal then must grow by the factor's inverse along z, so that
  // after the scaling it is the upward unit normal the unscaled surface has.
  const double scale = std::min(1.0 / state.Faktor, double{std::numeric_limits<float>::max()});
  glPushMatrix();
  glScalef(1, 1, static_cast<float>(scale));
  glNormal3f(0, 0, static_cast<float>(scale));
  surface.DrawSpans(level, firstSpan, endSpan);
  glPopMatrix();
  glNormal3f(0, 0, 1);
}

TitleFit PaintRimAndOverlay(const ViewerState& state, const OverlayOptions& options, int viewWidth,
                            int viewHeight, SurfaceBuffers& surface, std::int32_t level) {
  if (!HasScene(state)) return TitleFit::NotShown;
  SetUpScene(state, viewWidth, viewHeight);
  if (level >= 0 && level < surface.Levels()) {
    const SurfaceRim& rim = surface.Rim(state, level);
    glMaterialf(GL_BACK, GL_SHININESS, kWallShininess);
    // Colours go with the vertices, as the surface's do: the material they
    // set (colour tracking) then never lags behind a colour set in between.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, rim.vertices.data());
    glColorPointer(3, GL_FLOAT, 0, rim.colours.data());
    // Quad strips: the axis lines lie on the plate's edges, and the quads'
    // edges decide which of them shows where.
    for (const SurfaceRim::Part& wall : rim.walls)
      if (wall.count > 0) glDrawArrays(GL_QUAD_STRIP, wall.first, wall.count);
    glDrawArrays(GL_QUAD_STRIP, rim.plate.first, rim.plate.count);
    glDrawArrays(GL_LINES, rim.axes.first, rim.axes.count);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glColor3f(0, 0, 0);
  }

  const BitmapFont& axisFont = FontOfItem(options.fontAxis);
  const auto xaxpos = static_cast<float>(options.xaxpos);
  const auto yaxpos = static_cast<float>(options.yaxpos);
  const auto zaxpos = static_cast<float>(options.zaxpos);
  WriteCaption(-0.5f - xaxpos, 0, 0, axisFont, "X: " + state.XScale);
  WriteCaption(0, -0.5f - yaxpos, 0, axisFont, "Y: " + state.YScale);
  WriteCaption(-0.5f - zaxpos, 0.5f + zaxpos, static_cast<float>(1.0 / state.Faktor / 2.0),
               axisFont, "Z: " + state.ZScale);

  const TitleFit title = options.showTitle ? WriteTitle(state, options) : TitleFit::NotShown;
  if (options.showLight) DrawLightMarker(state);
  return title;
}

TitleFit PaintScene(const ViewerState& state, const OverlayOptions& options, int viewWidth,
                    int viewHeight, SurfaceBuffers& surface, std::int32_t level) {
  ClearScene();
  if (!HasScene(state)) return TitleFit::NotShown;
  level = BuildLevel(state, surface, level);
  PaintSurfaceSpans(state, viewWidth, viewHeight, surface, level, 0,
                    surface.Plan().levels[static_cast<std::size_t>(level)].Spans());
  return PaintRimAndOverlay(state, options, viewWidth, viewHeight, surface, level);
}

void ResizeView(int width, int height) {
  height = std::max(height, 1);
  glViewport(0, 0, width, height);
  SetPerspective(width, height, 1000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

}  // namespace rastelo
