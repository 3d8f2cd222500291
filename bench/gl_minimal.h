#pragma once
// The first yardstick of the viewer's drawing speed: a bare GLUT window that
// draws the viewer's geometry with the calls the viewer made before it drew
// from vertex buffers (one display list of quad strips with colours and
// specular material, walls, plate and axis lines, under the same projection,
// camera and light) and nothing else: no toolkit, no text, no state of a
// viewer.

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

#include "viewer/viewerstate.h"

namespace rastelo::bench {

// Clears the window and sets the viewer's projection, camera and light.
inline void SetUpFrame(const ViewerState& s, int width, int height) {
  glViewport(0, 0, width, height);
  glClearColor(1, 1, 1, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glColorMaterial(GL_FRONT_AND_BACK, GL_SPECULAR);
  glEnable(GL_COLOR_MATERIAL);
  glShadeModel(GL_SMOOTH);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45, double(width) / height, 0.1, 100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glTranslatef(s.XPos, s.YPos, s.ZPos);
  glRotatef(s.Cube_RotationX, 1, 0, 0);
  glRotatef(s.Cube_RotationY - 180, 0, 1, 0);
  glRotatef(s.Cube_RotationZ, 0, 0, 1);
  glLightfv(GL_LIGHT0, GL_SPECULAR, s.Spec.data());
  glLightfv(GL_LIGHT0, GL_POSITION, s.Pos.data());
  glLightfv(GL_LIGHT0, GL_DIFFUSE, s.Diff.data());
  glLightfv(GL_LIGHT0, GL_AMBIENT, s.Amb.data());
}

class MinimalGL {
 public:
  MinimalGL(int width, int height) : width_(width), height_(height) {
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutInitWindowSize(width, height);
    window_ = glutCreateWindow("minimal");
    glutDisplayFunc([] {});
    for (int i = 0; i < 10; ++i) glutMainLoopEvent();  // let the window map
  }
  ~MinimalGL() { glutDestroyWindow(window_); }

  // Compiles and executes the list, draws it once more and shows the frame,
  // as the viewer's first frame did with its display list.
  void FirstFrame(const ViewerState& s) {
    glutSetWindow(window_);
    SetUpFrame(s, width_, height_);
    glNewList(1, GL_COMPILE_AND_EXECUTE);
    Emit(s);
    glEndList();
    glCallList(1);
    Show();
  }
  void Redraw(const ViewerState& s) {
    glutSetWindow(window_);
    SetUpFrame(s, width_, height_);
    glCallList(1);
    Show();
  }
  void DeleteList() {
    glutSetWindow(window_);
    glDeleteLists(1, 1);
  }

  // Walls, plate and axis lines, vertex by vertex.
  static void EmitRim(const ViewerState& s) {
    const int mx = s.MXSize, my = s.MYSize;
    const float f = s.Faktor;
    auto x = [&](int i) { return float(i) / mx - 0.5f; };
    auto y = [&](int j) { return float(j) / my - 0.5f; };
    auto z = [&](int i, int j) { return s.Matrix(i, j) / f; };
    const float shininess = 89.6f;
    for (int row : {1, my}) {
      glBegin(GL_QUAD_STRIP);
      if (row == 1) glMaterialfv(GL_BACK, GL_SHININESS, &shininess);
      glColor3f(0.5f, 0.5f, 0.5f);
      for (int X = 2; X <= mx; ++X) {
        glVertex3f(x(X - 1), y(row), z(X - 1, row));
        glVertex3f(x(X - 1), y(row), -0.01f);
        glVertex3f(x(X), y(row), z(X, row));
        glVertex3f(x(X), y(row), -0.01f);
      }
      glEnd();
    }
    for (int column : {1, mx}) {
      glBegin(GL_QUAD_STRIP);
      glColor3f(0.5f, 0.5f, 0.5f);
      for (int Y = 2; Y <= my; ++Y) {
        glVertex3f(x(column), y(Y - 1), z(column, Y - 1));
        glVertex3f(x(column), y(Y - 1), -0.01f);
        glVertex3f(x(column), y(Y), z(column, Y));
        glVertex3f(x(column), y(Y), -0.01f);
      }
      glEnd();
    }
    glBegin(GL_QUAD_STRIP);
    glColor3f(0.5f, 0.5f, 0.5f);
    glVertex3f(-0.5f, -0.5f, -0.01f);
    glVertex3f(0.5f, -0.5f, -0.01f);
    glVertex3f(-0.5f, 0.5f, -0.01f);
    glVertex3f(0.5f, 0.5f, -0.01f);
    glEnd();
    glBegin(GL_LINES);
    glColor3f(0, 0, 0);
    glVertex3f(-0.5f, 0.5f, -0.01f);
    glVertex3f(-0.5f, 0.5f, 1 / f);
    glVertex3f(-0.5f, -0.5f, -0.01f);
    glVertex3f(0.5f, -0.5f, -0.01f);
    glVertex3f(-0.5f, 0.5f, -0.01f);
    glVertex3f(-0.5f, -0.5f, -0.01f);
    glEnd();
  }

 private:
  void Show() {
    glutSwapBuffers();
    glFinish();
  }

  // The surface in plain loops, written apart from the viewer's own model:
  // one quad strip per column pair, four corners per cell.
  static void Emit(const ViewerState& s) {
    const int mx = s.MXSize, my = s.MYSize;
    const float f = s.Faktor;
    auto x = [&](int i) { return float(i) / mx - 0.5f; };
    auto y = [&](int j) { return float(j) / my - 0.5f; };
    auto z = [&](int i, int j) { return s.Matrix(i, j) / f; };
    auto corner = [&](int i, int j) {
      const float h = std::fmin(std::fmax(s.Matrix(i, j), 0.0f), 1.0f);
      const auto& c = s.ColorTable[int(std::nearbyint(255.0f * h))];
      glColor3f(float(c[0]), float(c[1]), float(c[2]));
      glVertex3f(x(i), y(j), z(i, j));
    };
    const float specular[4] = {0.77f, 0.77f, 0.77f, 1.0f};
    for (int X = 2; X <= mx; ++X) {
      glBegin(GL_QUAD_STRIP);
      glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
      for (int Y = 2; Y <= my; ++Y) {
        corner(X - 1, Y - 1);
        corner(X, Y - 1);
        corner(X - 1, Y);
        corner(X, Y);
      }
      glEnd();
    }
    EmitRim(s);
  }

  int width_, height_;
  int window_;
};

}  // namespace rastelo::bench
