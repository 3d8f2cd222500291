// The viewer's drawing speed under Mesa's software renderer (run it under
// xvfb-run, see bench/viewer_gl.sh), for 512 x 512, 1024 x 1024 and
// 2048 x 2048 images, each compared with the bare GLUT program of
// bench/gl_minimal.h drawing the same geometry in the same run:
//   FirstFrame  the minimal program's first frame (compile, execute, draw);
//   Viewer/FirstFrame  from opening the file to the first full frame shown;
//   Redraw      one full frame of an unchanged scene;
//   Turning     one frame while the user turns the surface (coarse surface
//               on images above 512 x 512), reported as frames per second;
//   SaveBmp     saving the view as a BMP picture.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <QWindow>
#include <map>
#include <memory>
#include <string>

#include "bench/baseline.h"
#include "bench/gl_minimal.h"
#include "tools/generators.h"
#include "viewer/gl/painter.h"
#include "viewer/gl/savepicture.h"
#include "viewer/showfile.h"

namespace {

using namespace rastelo;

constexpr int kViewWidth = 600, kViewHeight = 500;

bench::ScratchFolder& Scratch() {
  static bench::ScratchFolder folder("viewer-frames");
  return folder;
}

// One generated STP image per side, written once.
const std::string& ImageFile(std::int32_t side) {
  static std::map<std::int32_t, std::string> files;
  auto& file = files[side];
  if (file.empty())
    file = gen::GenerateStp(Scratch() / ("hills" + std::to_string(side)),
                            gen::SampleShape{side, side, 0, 7});
  return file;
}

void Load(ViewerState& state, std::int32_t side) {
  auto image = LoadViewerImage(ImageFile(side), {});
  state.Matrix = std::move(image->Matrix);
  state.MXSize = image->MXSize;
  state.MYSize = image->MYSize;
  state.XScale = image->XScale;
  state.YScale = image->YScale;
  state.ZScale = image->ZScale;
  state.Faktor = state.OrigFaktor = image->Faktor;
  state.FileName = ImageFile(side);
  state.First = true;
}

// The viewer's view: the painter in a Qt OpenGL widget, redrawn at once.
class View : public QOpenGLWidget {
 public:
  ViewerState state;
  OverlayOptions options;
  std::string titelwarn;
  SurfaceDetail detail = SurfaceDetail::Full;
  int paints = 0;

  View() {
    resize(kViewWidth, kViewHeight);
    show();
    while (!windowHandle() || !windowHandle()->isExposed()) QApplication::processEvents();
    QApplication::processEvents();
  }
  void RedrawNow() {
    const int before = paints;
    repaint();
    while (paints == before) QApplication::processEvents(QEventLoop::AllEvents, 5);
    makeCurrent();
    glFinish();
  }

 protected:
  void resizeGL(int w, int h) override { ResizeView(w, h); }
  void paintGL() override {
    ++paints;
    PaintScene(state, options, width(), height(), titelwarn, detail);
  }
};

// Made in main and closed before the application ends.
std::unique_ptr<View> theView;
std::unique_ptr<bench::MinimalGL> theMinimal;
View& TheView() {
  return *theView;
}
bench::MinimalGL& TheMinimal() {
  return *theMinimal;
}

// The minimal program keeps the image it draws; a state like the viewer's.
ViewerState& MinimalState(std::int32_t side) {
  static std::map<std::int32_t, std::unique_ptr<ViewerState>> states;
  auto& s = states[side];
  if (!s) {
    s = std::make_unique<ViewerState>();
    Load(*s, side);
  }
  return *s;
}

void MinimalFirstFrame(benchmark::State& st) {
  auto& s = MinimalState(st.range(0));
  for (auto _ : st) {
    TheMinimal().FirstFrame(s);
    st.PauseTiming();
    TheMinimal().DeleteList();
    st.ResumeTiming();
  }
}

void MinimalRedraw(benchmark::State& st) {
  auto& s = MinimalState(st.range(0));
  TheMinimal().FirstFrame(s);
  for (auto _ : st) TheMinimal().Redraw(s);
  TheMinimal().DeleteList();
  st.counters["frames/s"] =
      benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}

void ViewerFirstFrame(benchmark::State& st) {
  View& view = TheView();
  ImageFile(st.range(0));
  for (auto _ : st) {
    Load(view.state, st.range(0));
    view.RedrawNow();
  }
  st.SetLabel("vs:Minimal/FirstFrame/" + std::to_string(st.range(0)));
}

void ViewerRedraw(benchmark::State& st) {
  View& view = TheView();
  Load(view.state, st.range(0));
  view.RedrawNow();
  const int before = view.paints;
  for (auto _ : st) view.RedrawNow();
  if (view.paints - before != st.iterations()) st.SkipWithError("the view was not painted");
  st.counters["frames/s"] =
      benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
  st.SetLabel("vs:Minimal/Redraw/" + std::to_string(st.range(0)));
}

void ViewerTurning(benchmark::State& st) {
  View& view = TheView();
  Load(view.state, st.range(0));
  view.RedrawNow();
  view.detail = SurfaceDetail::Coarse;
  for (auto _ : st) {
    view.state.Cube_RotationZ =
        view.state.Cube_RotationZ >= 359 ? 0 : view.state.Cube_RotationZ + 1;
    view.RedrawNow();
  }
  view.detail = SurfaceDetail::Full;
  st.counters["frames/s"] =
      benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}

void ViewerSaveBmp(benchmark::State& st) {
  View& view = TheView();
  Load(view.state, st.range(0));
  view.RedrawNow();
  const std::string file = Scratch() / "view.bmp";
  for (auto _ : st) {
    view.RedrawNow();
    SavePicture(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  QSurfaceFormat format;
  format.setVersion(2, 1);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setDepthBufferSize(16);
  QSurfaceFormat::setDefaultFormat(format);
  QApplication application(argc, argv);
  theMinimal = std::make_unique<bench::MinimalGL>(kViewWidth, kViewHeight);
  theView = std::make_unique<View>();

  // Few repetitions: a first frame of 2048 x 2048 takes seconds, and the
  // whole run should stay within two minutes.
  for (int side : {512, 1024, 2048}) {
    const int slow = side == 2048 ? 1 : side == 1024 ? 2 : 3;
    auto add = [&](const std::string& name, void (*f)(benchmark::State&), int iterations) {
      benchmark::RegisterBenchmark(name.c_str(), f)
          ->Arg(side)
          ->Iterations(iterations)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    };
    add("Minimal/FirstFrame", MinimalFirstFrame, slow);
    add("Viewer/FirstFrame", ViewerFirstFrame, slow);
    add("Minimal/Redraw", MinimalRedraw, 2 * slow + 1);
    add("Viewer/Redraw", ViewerRedraw, 2 * slow + 1);
    add("Viewer/Turning", ViewerTurning, 20);
    add("Viewer/SaveBmp", ViewerSaveBmp, 2);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  theView.reset();
  theMinimal.reset();
  return 0;
}
