#pragma once
// The second yardstick of the viewer's drawing speed: a bare GLUT window that
// draws the viewer's surface with vertex buffers the way a person would write
// it by hand: one buffer of all grid points (position, colour as bytes), one
// element buffer of triangle strips along the rows, joined by primitive
// restart, drawn with one call; walls, plate and axes sent vertex by vertex.
// Same projection, camera, light and material as the viewer; no toolkit, no
// text, no state of a viewer.

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/gl_minimal.h"
#include "viewer/viewerstate.h"

namespace rastelo::bench {

class BuffersGL {
 public:
  BuffersGL(int width, int height) : width_(width), height_(height) {
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutInitWindowSize(width, height);
    window_ = glutCreateWindow("buffers");
    glutDisplayFunc([] {});
    for (int i = 0; i < 10; ++i) glutMainLoopEvent();  // let the window map
  }
  ~BuffersGL() {
    glutSetWindow(window_);
    DeleteBuffers();
    glutDestroyWindow(window_);
  }

  // Fills and uploads the buffers, draws and shows the frame.
  void FirstFrame(const ViewerState& s) {
    glutSetWindow(window_);
    Upload(s);
    Redraw(s);
  }
  void Redraw(const ViewerState& s) {
    glutSetWindow(window_);
    SetUpFrame(s, width_, height_);
    glBindBuffer(GL_ARRAY_BUFFER, vertices_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), nullptr);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<void*>(12));
    glEnable(GL_PRIMITIVE_RESTART);
    glPrimitiveRestartIndex(kRestart);
    const float specular[4] = {0.77f, 0.77f, 0.77f, 1.0f};
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glDrawElements(GL_TRIANGLE_STRIP, count_, GL_UNSIGNED_INT, nullptr);
    glDisable(GL_PRIMITIVE_RESTART);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    MinimalGL::EmitRim(s);
    glutSwapBuffers();
    glFinish();
  }
  void DeleteBuffers() {
    glutSetWindow(window_);
    if (vertices_) glDeleteBuffers(1, &vertices_);
    if (indices_) glDeleteBuffers(1, &indices_);
    vertices_ = indices_ = 0;
  }

 private:
  struct Vertex {
    float x, y, z;
    std::uint8_t rgba[4];
  };
  static constexpr std::uint32_t kRestart = 0xFFFFFFFFu;

  void Upload(const ViewerState& s) {
    DeleteBuffers();
    const int mx = s.MXSize, my = s.MYSize;
    std::vector<Vertex> vertices(static_cast<std::size_t>(mx) * static_cast<std::size_t>(my));
    for (int j = 1; j <= my; ++j)
      for (int i = 1; i <= mx; ++i) {
        const float h = s.Matrix(i, j);
        const float clamped = std::fmin(std::fmax(h, 0.0f), 1.0f);
        const auto& c = s.ColorTable[static_cast<std::size_t>(std::nearbyint(255.0f * clamped))];
        Vertex& v = vertices[static_cast<std::size_t>(j - 1) * mx + (i - 1)];
        v = {float(i) / mx - 0.5f,
             float(j) / my - 0.5f,
             h / s.Faktor,
             {std::uint8_t(c[0] * 255 + 0.5), std::uint8_t(c[1] * 255 + 0.5),
              std::uint8_t(c[2] * 255 + 0.5), 255}};
      }
    std::vector<std::uint32_t> indices;
    indices.reserve(static_cast<std::size_t>(my) * (2 * static_cast<std::size_t>(mx) + 1));
    for (int j = 1; j < my; ++j) {
      for (int i = 1; i <= mx; ++i) {
        indices.push_back(static_cast<std::uint32_t>((j - 1) * mx + (i - 1)));
        indices.push_back(static_cast<std::uint32_t>(j * mx + (i - 1)));
      }
      indices.push_back(kRestart);
    }
    glGenBuffers(1, &vertices_);
    glBindBuffer(GL_ARRAY_BUFFER, vertices_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)),
                 vertices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &indices_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    count_ = static_cast<GLsizei>(indices.size());
  }

  int width_, height_;
  int window_;
  GLuint vertices_ = 0, indices_ = 0;
  GLsizei count_ = 0;
};

}  // namespace rastelo::bench
