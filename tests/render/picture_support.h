#pragma once
// Shared by the picture tests: reading a saved BMP back, naming the colour a
// person would see in a pixel, height matrices of simple shapes, and the
// start of a test program that draws with OpenGL (a 2.1 compatibility
// context, as the viewer draws in).

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSurfaceFormat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testutil.h"
#include "viewer/viewerstate.h"
#include "viewer/window/surfaceview.h"

namespace rastelo::picture {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// A 32-bit BMP as the viewer saves it, read back with its own header.
struct Picture {
  int width = 0, height = 0;
  std::string bytes;  // the whole file

  // The pixel in column x, row y counted from the top, as a person sees it.
  // A place outside the picture is a failure of the test, not a crash.
  Rgb At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
      throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                              ") lies outside the picture of " + std::to_string(width) + " x " +
                              std::to_string(height));
    const std::size_t offset =
        54 + (std::size_t(height - 1 - y) * std::size_t(width) + std::size_t(x)) * 4;
    auto byte = [&](std::size_t i) { return int(static_cast<std::uint8_t>(bytes[offset + i])); };
    return {byte(2), byte(1), byte(0)};
  }
};

inline std::int32_t Int32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  return static_cast<std::int32_t>(value);
}

// Reads a saved picture. With RASTELO_PICTURE_DIR set, a copy is kept there
// to look at when a test fails. A file that is no BMP of the size its header
// gives fails the test with what is wrong (as an exception, which ends the
// test cleanly) rather than letting it read beyond the pixels.
inline Picture ReadPicture(const std::string& fileName) {
  if (const char* keep = std::getenv("RASTELO_PICTURE_DIR")) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    static int number = 0;
    std::filesystem::copy_file(fileName,
                               std::filesystem::path(keep) / (std::string(test->name()) + "-" +
                                                              std::to_string(number++) + ".bmp"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  Picture picture;
  picture.bytes = testing::ReadFile(fileName);
  if (picture.bytes.size() < 54 || picture.bytes.substr(0, 2) != "BM")
    throw std::runtime_error(fileName + " is no BMP (" + std::to_string(picture.bytes.size()) +
                             " bytes)");
  picture.width = Int32At(picture.bytes, 18);
  picture.height = Int32At(picture.bytes, 22);
  const std::int64_t needed = 54 + std::int64_t{picture.width} * picture.height * 4;
  if (picture.width < 0 || picture.height < 0 ||
      needed != static_cast<std::int64_t>(picture.bytes.size()))
    throw std::runtime_error(fileName + ": the header gives " + std::to_string(picture.width) +
                             " x " + std::to_string(picture.height) +
                             " pixels, but the file holds " + std::to_string(picture.bytes.size()) +
                             " bytes");
  return picture;
}

// The names a person would give the colours of the viewer: the background,
// the colour scale of the heights, the grey-black of text and lines, the
// purple title and the olive light marker.
enum class Colour { Background, Blue, Green, Yellow, Red, White, Dark, Purple, Olive, Other };

inline const char* Name(Colour c) {
  static const char* names[] = {"background", "blue", "green",  "yellow", "red",
                                "white",      "dark", "purple", "olive",  "other"};
  return names[static_cast<int>(c)];
}

inline Colour Classify(Rgb p) {
  constexpr int kClear = 40;  // a channel this much above another is plainly stronger
  if (p.r == 255 && p.g == 255 && p.b == 255) return Colour::Background;
  const int high = std::max({p.r, p.g, p.b}), low = std::min({p.r, p.g, p.b});
  if (high - low < 25) return low > 150 ? Colour::White : high < 110 ? Colour::Dark : Colour::Other;
  if (p.b > p.r + kClear && p.b > p.g + kClear) return Colour::Blue;
  if (p.g > p.r + kClear && p.g > p.b + kClear) return Colour::Green;
  if (p.r > p.g + kClear && p.b > p.g + kClear) return Colour::Purple;
  if (p.r > p.g + kClear && p.r > p.b + kClear) return Colour::Red;
  if (p.r > p.b + kClear && p.g > p.b + kClear && std::abs(p.r - p.g) < kClear)
    return high > 150 ? Colour::Yellow : Colour::Olive;
  return Colour::Other;
}

// Counts the pixels in the rectangle [x0, x1) x [y0, y1) (rows from the top)
// that satisfy `test`.
inline int Count(const Picture& p, int x0, int y0, int x1, int y1,
                 const std::function<bool(Rgb)>& test) {
  int n = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, p.height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, p.width); ++x) n += test(p.At(x, y));
  return n;
}
inline int Count(const Picture& p, Colour colour) {
  return Count(p, 0, 0, p.width, p.height, [&](Rgb c) { return Classify(c) == colour; });
}

// Pixels that differ between two pictures of the same size by more than a
// rounding step in some channel.
inline int Differing(const Picture& a, const Picture& b) {
  int n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const Rgb p = a.At(x, y), q = b.At(x, y);
      n += std::abs(p.r - q.r) > 2 || std::abs(p.g - q.g) > 2 || std::abs(p.b - q.b) > 2;
    }
  return n;
}

// Height matrices of the test shapes, heights in 0..1.
inline void Fill(ViewerState& state, std::int32_t mx, std::int32_t my,
                 const std::function<float(std::int32_t, std::int32_t)>& height) {
  state.Matrix.Allocate(mx, my);
  state.MXSize = mx;
  state.MYSize = my;
  for (std::int32_t i = 1; i <= mx; ++i)
    for (std::int32_t j = 1; j <= my; ++j) state.Matrix(i, j) = height(i, j);
  state.SurfaceVersion = NewSurfaceVersion();
}
// Rises evenly from 0 at column 1 to 1 at the last column.
inline void TiltedPlane(ViewerState& s, std::int32_t mx, std::int32_t my) {
  Fill(s, mx, my, [mx](std::int32_t i, std::int32_t) { return float(i - 1) / float(mx - 1); });
}
// 1 in the middle, falling to about 0 at the border.
inline void SingleBump(ViewerState& s, std::int32_t n) {
  Fill(s, n, n, [n](std::int32_t i, std::int32_t j) {
    const double dx = (i - (n + 1) / 2.0) / n, dy = (j - (n + 1) / 2.0) / n;
    return float(std::exp(-(dx * dx + dy * dy) / (2 * 0.12 * 0.12)));
  });
}
inline void FlatImage(ViewerState& s, std::int32_t n) {
  Fill(s, n, n, [](std::int32_t, std::int32_t) { return 0.0f; });
}

// Looking straight down on the surface, image column x to the right.
inline void TopView(ViewerState& s) {
  s.Cube_RotationX = 0;
  s.Cube_RotationY = 180;
  s.Cube_RotationZ = 0;
}

// The tests that draw into a Qt OpenGL widget get a context like the
// viewer's own: OpenGL 2.1 compatibility (vertex buffers, immediate mode),
// double-buffered RGBA of 24 bits, 16-bit depth.
inline QSurfaceFormat ViewerLikeFormat() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(2, 1);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  format.setRedBufferSize(8);
  format.setGreenBufferSize(8);
  format.setBlueBufferSize(8);
  format.setDepthBufferSize(16);
  return format;
}

inline int RunPictureTests(int argc, char** argv) {
  QSurfaceFormat::setDefaultFormat(ViewerLikeFormat());
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// Sends `widget` a mouse event at `at` with `buttons` held: a press or a
// release of the left button, or a move.
inline void SendMouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, at, widget.mapToGlobal(at),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

// A drag with the left button held from `from` to `to`.
inline void DragWithLeftButton(QWidget& widget, QPointF from, QPointF to) {
  SendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
  SendMouse(widget, QEvent::MouseMove, to, Qt::LeftButton);
  SendMouse(widget, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

}  // namespace rastelo::picture
