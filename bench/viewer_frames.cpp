// The viewer's drawing speed under Mesa's software renderer (run it under
// xvfb-run, see bench/viewer_gl.sh), for 512 x 512, 1024 x 1024 and
// 2048 x 2048 images, each compared with the bare GLUT program of
// bench/gl_minimal.h drawing the same geometry in the same run:
//   FirstFrame  the minimal program's first frame (compile, execute, draw);
//   Viewer/FirstFrame  from opening the file to the first full frame shown;
//   LoadOnly    the reading and normalising part of it;
//   Redraw      one full frame of an unchanged scene;
//   Turning     one frame while the user turns the surface (coarse surface
//               on images above 512 x 512), reported as frames per second;
//   SaveBmp     saving the view as a BMP picture.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QSurfaceFormat>
#include <QWindow>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/baseline.h"
#include "bench/gl_minimal.h"
#include "tools/generators.h"
#include "viewer/showfile.h"
#include "viewer/window/surfaceview.h"
#include "viewer/window/tform2.h"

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

// The minimal program draws the image the viewer's loader made of the file.
void Load(ViewerState& state, std::int32_t side) {
  auto image = LoadViewerImage(ImageFile(side), {});
  state.Matrix = std::move(image->Matrix);
  state.MXSize = image->MXSize;
  state.MYSize = image->MYSize;
  state.Faktor = state.OrigFaktor = image->Faktor;
  state.First = true;
}

// Saves without asking, into the scratch folder.
class SaveWithoutDialog : public Dialogs {
 public:
  void Message(QWidget*, const QString& text, MessageKind) override {
    throw std::runtime_error(text.toStdString());
  }
  bool Ask(QWidget*, const QString&, const QString&) override { return true; }
  std::optional<std::vector<std::string>> OpenFiles(QWidget*, const FileRequest&) override {
    return {};
  }
  std::optional<std::string> SaveFile(QWidget*, const FileRequest&) override {
    return Scratch() / "view.bmp";
  }
  std::optional<std::string> ChooseFolder(QWidget*, const std::string&) override { return {}; }
};

// The viewer window, opened as a double click in the main list does.
class Viewer {
 public:
  Viewer() : form_(main_) {
    form_.SetDialogs(prompts_);
    form_.resize(kViewWidth + 200, kViewHeight);
  }
  // Opens the file and waits until its first full frame is on the screen.
  void Open(std::int32_t side) {
    main_.SetFile(ImageFile(side));
    form_.ShowFile(main_.File());
    while (!form_.windowHandle() || !form_.windowHandle()->isExposed())
      QApplication::processEvents();
    Finish();
  }
  // A key that turns the surface by one degree, as the user types it.
  void Turn() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q");
    QApplication::sendEvent(&form_.View(), &press);
    Finish();
  }
  void FullFrame() {
    form_.View().makeCurrent();
    form_.View().PaintFullFrame();
    Finish();
  }
  void SaveBmp() {
    form_.findChild<QPushButton*>("savebmp")->click();
    Finish();
  }
  // Let the toolkit put the frame on the screen, and wait for the renderer.
  void Finish() {
    QApplication::processEvents();
    form_.View().makeCurrent();
    glFinish();
  }

 private:
  SingleFileList main_;
  SaveWithoutDialog prompts_;
  TForm2 form_;
};

// Made in main and closed before the application ends.
std::unique_ptr<Viewer> theViewer;
std::unique_ptr<bench::MinimalGL> theMinimal;
Viewer& TheViewer() {
  return *theViewer;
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
  ImageFile(st.range(0));
  for (auto _ : st) TheViewer().Open(st.range(0));
  st.SetLabel("vs:Minimal/FirstFrame/" + std::to_string(st.range(0)));
}

// The part of the viewer's first frame that is reading and normalising.
void ViewerLoadOnly(benchmark::State& st) {
  ImageFile(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(LoadViewerImage(ImageFile(st.range(0)), {}));
  st.SetLabel("vs:Viewer/FirstFrame/" + std::to_string(st.range(0)));
}

void ViewerRedraw(benchmark::State& st) {
  TheViewer().Open(st.range(0));
  for (auto _ : st) TheViewer().FullFrame();
  st.counters["frames/s"] =
      benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
  st.SetLabel("vs:Minimal/Redraw/" + std::to_string(st.range(0)));
}

void ViewerTurning(benchmark::State& st) {
  TheViewer().Open(st.range(0));
  for (auto _ : st) TheViewer().Turn();
  st.counters["frames/s"] =
      benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}

void ViewerSaveBmp(benchmark::State& st) {
  TheViewer().Open(st.range(0));
  for (auto _ : st) TheViewer().SaveBmp();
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
  theViewer = std::make_unique<Viewer>();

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
    add("Viewer/LoadOnly", ViewerLoadOnly, slow);
    add("Minimal/Redraw", MinimalRedraw, 2 * slow + 1);
    add("Viewer/Redraw", ViewerRedraw, 2 * slow + 1);
    add("Viewer/Turning", ViewerTurning, 20);
    add("Viewer/SaveBmp", ViewerSaveBmp, 2);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  theViewer.reset();
  theMinimal.reset();
  return 0;
}
