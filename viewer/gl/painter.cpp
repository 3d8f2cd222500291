#include "viewer/gl/painter.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "viewer/gl/overlay.h"
#include "viewer/gl/surfacelist.h"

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

// A caption fixed to a point of the scene: the raster position and its lit
// colour are taken at that point before switching to pixel coordinates.
void WriteCaption(float x, float y, float z, const BitmapFont& font, const std::string& text) {
  glRasterPos3f(x, y, z);
  glEnter2D();
  glColor3f(0, 0, 0);
  glWrite(font, text);
  glLeave2D();
}

void WriteTitle(const ViewerState& state, const OverlayOptions& options, std::string& titelwarn) {
  const std::string text = TitleText(state.FileName, options.fullPath);
  glEnter2D();
  glColor3fv(kTitleColour);
  const BitmapFont& font = FontOfItem(options.fontTitle);
  const int length = TextWidth(font, text);
  const int width = glGetViewportWidth();
  if (length > width) {
    titelwarn = "too long";
  } else {
    titelwarn.clear();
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
}  // namespace

void PaintScene(ViewerState& state, const OverlayOptions& options, int viewWidth, int viewHeight,
                std::string& titelwarn, SurfaceDetail detail) {
  glClearColor(1, 1, 1, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Before the first file is loaded there is no height divisor and nothing
  // to draw; every height would be infinite.
  if (!(state.Faktor > 0) || !std::isfinite(state.Faktor)) return;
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

  const bool coarse =
      detail == SurfaceDetail::Coarse && HasCoarseSurface(state.MXSize, state.MYSize);
  if (state.First) {
    // The coarse list of the previous surface is stale; it is made again
    // when a coarse frame first needs it, so a new surface shown at rest
    // costs nothing more than the full list.
    DeleteCoarseList();
    // A coarse frame need not wait for the full surface to be drawn, but
    // list 1 must hold it for the frame after the input rests.
    if (coarse)
      CompileSurfaceList(state);
    else
      makelist(state);
  }
  if (coarse && !HasCoarseList()) MakeCoarseList(state);
  glCallList(coarse ? kCoarseSurfaceList : kSurfaceList);
  state.First = false;

  const BitmapFont& axisFont = FontOfItem(options.fontAxis);
  const auto xaxpos = static_cast<float>(options.xaxpos);
  const auto yaxpos = static_cast<float>(options.yaxpos);
  const auto zaxpos = static_cast<float>(options.zaxpos);
  WriteCaption(-0.5f - xaxpos, 0, 0, axisFont, "X: " + state.XScale);
  WriteCaption(0, -0.5f - yaxpos, 0, axisFont, "Y: " + state.YScale);
  WriteCaption(-0.5f - zaxpos, 0.5f + zaxpos, static_cast<float>(1.0 / state.Faktor / 2.0),
               axisFont, "Z: " + state.ZScale);

  if (options.showTitle) WriteTitle(state, options, titelwarn);
  if (options.showLight) DrawLightMarker(state);
}

void ResizeView(int width, int height) {
  height = std::max(height, 1);
  glViewport(0, 0, width, height);
  SetPerspective(width, height, 1000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void DeleteSurfaceList() {
  glDeleteLists(kSurfaceList, 1);
  DeleteCoarseList();
}

}  // namespace rastelo
