#pragma once
// The surface model: the geometry of display list 1, produced in emission
// order into a sink. The OpenGL sink records it into the display list; tests
// record it into vectors. One pass, nothing allocated per vertex.
//
// Object space is the unit square around the origin: column i lies at
// x = i / MXSize - 0.5, row j at y = j / MYSize - 0.5, and grid point (i, j) at
// height z = Matrix(i, j) / Faktor. The list holds, in this order:
//   - one quad strip per column pair X = 2..MXSize, each starting with the
//     front specular material Specu; per cell (X, Y), Y = 2..MYSize, the
//     corners (X-1, Y-1), (X, Y-1), (X-1, Y), (X, Y), each as a colour from
//     the colour table followed by its vertex;
//   - four grey walls down to the floor z = -0.01 along row 1, row MYSize,
//     column 1 and column MXSize (the first also sets the back shininess
//     89.6), each begun and ended even when it has no vertex;
//   - the grey bottom plate at the corners +-0.5;
//   - three black axis lines: the height axis at (-0.5, 0.5) up to
//     1 / Faktor, and the x and y axes along the floor.
// No normals are sent.
//
// A Sink provides:
//   void Begin(Primitive);  void End();
//   void FrontSpecular(const std::array<float, 4>&);  void BackShininess(float);
//   void Colour(float r, float g, float b);  void Vertex(float x, float y, float z);

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "viewer/viewerstate.h"

namespace rastelo {

enum class Primitive { QuadStrip, Lines };

inline constexpr std::array<float, 4> kSurfaceSpecular{0.77f, 0.77f, 0.77f, 1.0f};
inline constexpr float kWallShininess = 89.6f;
inline constexpr float kFloor = -0.01f;

// The colour table entry of a height: round(255 h), halves to even. Heights
// outside 0..1 (and NaN) are clamped first, so no entry outside the table can
// be selected.
inline int ColourIndex(float height) {
  if (!(height > 0.0f)) return 0;
  if (height >= 1.0f) return 255;
  return static_cast<int>(std::nearbyint(255.0 * static_cast<double>(height)));
}

// Vertex counts of a MXSize x MYSize surface as emitted.
struct SurfaceCounts {
  std::int64_t surface, walls, plate, axes;
};
inline SurfaceCounts CountSurfaceVertices(std::int32_t mx, std::int32_t my) {
  const std::int64_t cx = mx > 1 ? mx - 1 : 0, cy = my > 1 ? my - 1 : 0;
  return {4 * cx * cy, 8 * cx + 8 * cy, 4, 6};
}

template <typename Sink>
void EmitSurface(const TSINGLE& matrix, std::int32_t mx, std::int32_t my, float faktor,
                 const TColorTable& colours, Sink& sink) {
  // Grid coordinates and heights are divided in extended precision and handed
  // on as Single, once per column and row rather than once per vertex.
  std::vector<float> xs(static_cast<std::size_t>(mx > 0 ? mx + 1 : 1));
  std::vector<float> ys(static_cast<std::size_t>(my > 0 ? my + 1 : 1));
  for (std::int32_t i = 1; i <= mx; ++i)
    xs[i] = static_cast<float>(static_cast<long double>(i) / mx - 0.5L);
  for (std::int32_t j = 1; j <= my; ++j)
    ys[j] = static_cast<float>(static_cast<long double>(j) / my - 0.5L);
  const long double divisor = faktor;
  auto z = [&](std::int32_t i, std::int32_t j) {
    return static_cast<float>(static_cast<long double>(matrix(i, j)) / divisor);
  };
  auto corner = [&](std::int32_t i, std::int32_t j) {
    const float h = matrix(i, j);
    const auto& c = colours[ColourIndex(h)];
    sink.Colour(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]));
    sink.Vertex(xs[i], ys[j], static_cast<float>(static_cast<long double>(h) / divisor));
  };

  for (std::int32_t X = 2; X <= mx; ++X) {
    sink.Begin(Primitive::QuadStrip);
    sink.FrontSpecular(kSurfaceSpecular);
    for (std::int32_t Y = 2; Y <= my; ++Y) {
      corner(X - 1, Y - 1);
      corner(X, Y - 1);
      corner(X - 1, Y);
      corner(X, Y);
    }
    sink.End();
  }

  auto rowWall = [&](std::int32_t row, bool first) {
    sink.Begin(Primitive::QuadStrip);
    if (first) sink.BackShininess(kWallShininess);
    sink.Colour(0.5f, 0.5f, 0.5f);
    for (std::int32_t X = 2; X <= mx && row >= 1; ++X) {
      sink.Vertex(xs[X - 1], ys[row], z(X - 1, row));
      sink.Vertex(xs[X - 1], ys[row], kFloor);
      sink.Vertex(xs[X], ys[row], z(X, row));
      sink.Vertex(xs[X], ys[row], kFloor);
    }
    sink.End();
  };
  auto columnWall = [&](std::int32_t column) {
    sink.Begin(Primitive::QuadStrip);
    sink.Colour(0.5f, 0.5f, 0.5f);
    for (std::int32_t Y = 2; Y <= my && column >= 1; ++Y) {
      sink.Vertex(xs[column], ys[Y - 1], z(column, Y - 1));
      sink.Vertex(xs[column], ys[Y - 1], kFloor);
      sink.Vertex(xs[column], ys[Y], z(column, Y));
      sink.Vertex(xs[column], ys[Y], kFloor);
    }
    sink.End();
  };
  rowWall(1, true);
  rowWall(my, false);
  columnWall(1);
  columnWall(mx);

  sink.Begin(Primitive::QuadStrip);
  sink.Colour(0.5f, 0.5f, 0.5f);
  sink.Vertex(-0.5f, -0.5f, kFloor);
  sink.Vertex(0.5f, -0.5f, kFloor);
  sink.Vertex(-0.5f, 0.5f, kFloor);
  sink.Vertex(0.5f, 0.5f, kFloor);
  sink.End();

  sink.Begin(Primitive::Lines);
  sink.Colour(0.0f, 0.0f, 0.0f);
  sink.Vertex(-0.5f, 0.5f, kFloor);
  sink.Vertex(-0.5f, 0.5f, static_cast<float>(1.0L / divisor));
  sink.Vertex(-0.5f, -0.5f, kFloor);
  sink.Vertex(0.5f, -0.5f, kFloor);
  sink.Vertex(-0.5f, 0.5f, kFloor);
  sink.Vertex(-0.5f, -0.5f, kFloor);
  sink.End();
}

template <typename Sink>
void EmitSurface(const ViewerState& state, Sink& sink) {
  EmitSurface(state.Matrix, state.MXSize, state.MYSize, state.Faktor, state.ColorTable, sink);
}

}  // namespace rastelo
