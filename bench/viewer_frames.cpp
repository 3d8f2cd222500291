// The viewer's drawing speed under Mesa's software renderer (run it under
// xvfb-run, see bench/viewer_gl.sh), for 512 x 512, 1024 x 1024 and
// 2048 x 2048 images, each compared in the same run with two bare GLUT
// programs drawing the same surface: the display-list program of
// bench/gl_minimal.h (the calls the viewer made before vertex buffers) and
// the buffer program of bench/gl_buffers.h (written by hand):
//   Minimal/FirstFrame, Buffers/FirstFrame  their first frame, building
//                      the list or the buffers included;
//   Viewer/FirstFrame  from the double click (a queued ShowFile) to the full
//                      surface on the screen, the file read meanwhile;
//   Viewer/LoadOnly    the reading and normalising part of it;
//   Viewer/FirstPicture  from the double click to the first picture shown;
//   Viewer/LongestStall  the longest time the event loop did not turn
//                      between the double click and the full surface;
//   Minimal/Redraw, Buffers/Redraw, Viewer/Redraw  one full frame of an
//                      unchanged scene;
//   Viewer/Turning     one frame while the user turns the surface (the level
//                      of detail the last frame's time allows), as frames/s;
//   Viewer/SaveBmp     saving the view as a BMP picture.
//
// `viewer_frames_glbench --peak FILE` instead opens FILE in the viewer
// window, waits for its full surface and prints the process's peak memory.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/baseline.h"
#include "bench/gl_buffers.h"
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

// The bare programs draw the image the viewer's loader made of the file.
void Load(ViewerState& state, std::int32_t side) {
  auto image = LoadViewerImage(ImageFile(side), {});
  state.Matrix = std::move(image->Matrix);
  state.MXSize = image->MXSize;
  state.MYSize = image->MYSize;
  state.Faktor = state.OrigFaktor = image->Faktor;
  state.SurfaceVersion = NewSurfaceVersion();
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

double Seconds(const QElapsedTimer& clock) {
  return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// The viewer window, opened as a double click in the main list does.
class Viewer {
 public:
  struct Opening {
    double firstPicture = 0, fullSurface = 0, longestStall = 0;
  };

  Viewer() : form_(main_) {
    form_.SetDialogs(prompts_);
    form_.resize(kViewWidth + 200, kViewHeight);
  }

  // Opens `file` from an event, as a double click does, and turns the event
  // loop until the full surface is on the screen, watching it turn.
  Opening Open(const std::string& file) {
    main_.SetFile(file);
    Opening opening;
    QElapsedTimer clock;
    bool pictured = false;
    const auto painted = QObject::connect(&form_.View(), &SurfaceView::Painted, [&] {
      if (!pictured) opening.firstPicture = Seconds(clock);
      pictured = true;
    });
    double lastTurn = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const double now = Seconds(clock);
      opening.longestStall = std::max(opening.longestStall, now - lastTurn);
      lastTurn = now;
    });
    clock.start();
    ticker.start();
    QTimer::singleShot(0, [&] { form_.ShowFile(main_.File()); });
    while (!(pictured && form_.View().ShowsFullSurface() && form_.windowHandle() &&
             form_.windowHandle()->isExposed()))
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    opening.fullSurface = Seconds(clock);
    const double now = Seconds(clock);
    opening.longestStall = std::max(opening.longestStall, now - lastTurn);
    QObject::disconnect(painted);
    Finish();
    return opening;
  }
  void Open(std::int32_t side) { Open(ImageFile(side)); }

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
std::unique_ptr<bench::BuffersGL> theBuffers;

// The bare programs keep the image they draw; a state like the viewer's.
ViewerState& BareState(std::int32_t side) {
  static std::map<std::int32_t, std::unique_ptr<ViewerState>> states;
  auto& s = states[side];
  if (!s) {
    s = std::make_unique<ViewerState>();
    Load(*s, side);
  }
  return *s;
}

std::string Sized(const char* name, std::int64_t side) {
  return std::string(name) + "/" + std::to_string(side);
}

void MinimalFirstFrame(benchmark::State& st) {
  auto& s = BareState(st.range(0));
  for (auto _ : st) {
    theMinimal->FirstFrame(s);
    st.PauseTiming();
    theMinimal->DeleteList();
    st.ResumeTiming();
  }
}

void MinimalRedraw(benchmark::State& st) {
  auto& s = BareState(st.range(0));
  theMinimal->FirstFrame(s);
  for (auto _ : st) theMinimal->Redraw(s);
  theMinimal->DeleteList();
  st.counters["frames/s"] =
      benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}

void BuffersFirstFrame(benchmark::State& st) {
  auto& s = BareState(st.range(0));
  for (auto _ : st) {
    theBuffers->FirstFrame(s);
    st.PauseTiming();
    theBuffers->DeleteBuffers();
    st.ResumeTiming();
  }
}

void BuffersRedraw(benchmark::State& st) {
  auto& s = BareState(st.range(0));
  theBuffers->FirstFrame(s);
  for (auto _ : st) theBuffers->Redraw(s);
  theBuffers->DeleteBuffers();
  st.counters["frames/s"] =
      benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}

// What opening a file takes, by the part of it measured.
template <double Viewer::Opening::*part>
void ViewerOpen(benchmark::State& st) {
  ImageFile(st.range(0));
  for (auto _ : st) st.SetIterationTime(theViewer->Open(ImageFile(st.range(0))).*part);
  if constexpr (part == &Viewer::Opening::fullSurface)
    st.SetLabel("vs:" + Sized("Minimal/FirstFrame", st.range(0)) + "," +
                Sized("Buffers/FirstFrame", st.range(0)));
}

// The part of the viewer's first frame that is reading and normalising.
void ViewerLoadOnly(benchmark::State& st) {
  ImageFile(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(LoadViewerImage(ImageFile(st.range(0)), {}));
  st.SetLabel("vs:" + Sized("Viewer/FirstFrame", st.range(0)));
}

void ViewerRedraw(benchmark::State& st) {
  theViewer->Open(st.range(0));
  for (auto _ : st) theViewer->FullFrame();
  st.counters["frames/s"] =
      benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
  st.SetLabel("vs:" + Sized("Minimal/Redraw", st.range(0)) + "," +
              Sized("Buffers/Redraw", st.range(0)));
}

void ViewerTurning(benchmark::State& st) {
  theViewer->Open(st.range(0));
  for (int i = 0; i < 5; ++i) theViewer->Turn();  // the level settles
  for (auto _ : st) theViewer->Turn();
  st.counters["frames/s"] =
      benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}

void ViewerSaveBmp(benchmark::State& st) {
  theViewer->Open(st.range(0));
  for (auto _ : st) theViewer->SaveBmp();
}

// The peak memory of the process, in bytes, as the kernel counts it.
long PeakBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  QSurfaceFormat::setDefaultFormat(SurfaceView::ViewFormat());
  QApplication application(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) {
    Viewer viewer;
    const Viewer::Opening opening = viewer.Open(argv[2]);
    std::printf(
        "peak %.1f MB; first picture after %.0f ms, full surface after %.0f ms, "
        "longest stall %.0f ms\n",
        PeakBytes() / 1e6, opening.firstPicture * 1e3, opening.fullSurface * 1e3,
        opening.longestStall * 1e3);
    return 0;
  }
  theMinimal = std::make_unique<bench::MinimalGL>(kViewWidth, kViewHeight);
  theBuffers = std::make_unique<bench::BuffersGL>(kViewWidth, kViewHeight);
  theViewer = std::make_unique<Viewer>();

  // Few repetitions: a first frame of 2048 x 2048 takes a second or more,
  // and the whole run should stay within a few minutes.
  for (int side : {512, 1024, 2048}) {
    const int slow = side == 2048 ? 2 : side == 1024 ? 3 : 4;
    // Openings are timed by the viewer's own clock (manual time), the rest
    // by the wall clock.
    auto add = [&](const std::string& name, void (*f)(benchmark::State&), int iterations,
                   bool manual = false) {
      auto* b = benchmark::RegisterBenchmark(name.c_str(), f)
                    ->Arg(side)
                    ->Iterations(iterations)
                    ->Unit(benchmark::kMillisecond);
      if (manual)
        b->UseManualTime();
      else
        b->UseRealTime();
    };
    add("Minimal/FirstFrame", MinimalFirstFrame, slow);
    add("Buffers/FirstFrame", BuffersFirstFrame, slow);
    add("Viewer/FirstFrame", ViewerOpen<&Viewer::Opening::fullSurface>, slow, true);
    add("Viewer/FirstPicture", ViewerOpen<&Viewer::Opening::firstPicture>, slow, true);
    add("Viewer/LongestStall", ViewerOpen<&Viewer::Opening::longestStall>, slow, true);
    add("Viewer/LoadOnly", ViewerLoadOnly, slow);
    add("Minimal/Redraw", MinimalRedraw, 2 * slow + 1);
    add("Buffers/Redraw", BuffersRedraw, 2 * slow + 1);
    add("Viewer/Redraw", ViewerRedraw, 2 * slow + 1);
    add("Viewer/Turning", ViewerTurning, 30);
    add("Viewer/SaveBmp", ViewerSaveBmp, 2);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  theViewer.reset();
  theBuffers.reset();
  theMinimal.reset();
  return 0;
}
