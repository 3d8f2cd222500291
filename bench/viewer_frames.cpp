// The viewer's drawing speed under Mesa's software renderer (run it under
// xvfb-run, see bench/viewer_gl.sh), for 512 x 512, 1024 x 1024 and
// 2048 x 2048 images, compared with two bare GLUT programs drawing the same
// surface, frame for frame in the same iterations: the display-list program
// of bench/gl_minimal.h (the calls the viewer made before vertex buffers) and
// the buffer program of bench/gl_buffers.h (written by hand):
//   FirstFrame  from the double click (a queued ShowFile) to the full surface
//               on the screen, the file read meanwhile, against the bare
//               programs' first frames (building included);
//   Opening     from the double click to the first picture shown, the
//               reading part of it, and the longest time the event loop did
//               not turn until the full surface was shown;
//   Redraw      one full frame of an unchanged scene;
//   Turning     one frame while the user turns the surface (the level of
//               detail the last frame's time allows), as frames/s;
//   Resting     from a turn to the full surface back on the screen by
//               itself;
//   SaveBmp     saving the view as a BMP picture.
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
#include "bench/glx_aside.h"
#include "tools/generators.h"
#include "viewer/showfile.h"
#include "viewer/viewlayout.h"
#include "viewer/window/surfaceview.h"
#include "viewer/window/tform2.h"

namespace {

using namespace rastelo;

constexpr int kFrameWidth = 600, kFrameHeight = 500;  // of the bare programs and the view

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
                            gen::SampleShape{side, side, 0, 7, {}});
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
    // The view as large as the bare programs' windows, beside the controls.
    form_.resize(kFrameWidth + kControlColumnWidth, kFrameHeight);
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
    if (form_.View().PixelWidth() != kFrameWidth || form_.View().PixelHeight() != kFrameHeight)
      std::fprintf(stderr, "the view is %d x %d pixels, the bare programs' frames %d x %d\n",
                   form_.View().PixelWidth(), form_.View().PixelHeight(), kFrameWidth,
                   kFrameHeight);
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
  // After one turn, the time until the full surface is on the screen again
  // by itself; false when it did not come within 20 s.
  bool BackToFull(double& seconds) {
    Turn();
    QElapsedTimer clock;
    clock.start();
    while (!form_.View().ShowsFullSurface() && clock.elapsed() < 20000)
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    seconds = Seconds(clock);
    return form_.View().ShowsFullSurface();
  }
  void FullFrame() {
    form_.View().MakeCurrent();
    form_.View().PaintFullFrame();
    form_.View().DoneCurrent();
    Finish();
  }
  void SaveBmp() {
    form_.findChild<QPushButton*>("savebmp")->click();
    Finish();
  }
  std::int64_t ShownPoints() { return form_.View().ShownPoints(); }
  // Let the toolkit put the frame on the screen, and wait for the renderer.
  void Finish() {
    QApplication::processEvents();
    form_.View().MakeCurrent();
    glFinish();
    form_.View().DoneCurrent();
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

// Each iteration draws a frame with each of the three in turn, so that all
// meet the same load of the machine; the viewer's time is the benchmark's,
// the others' are counters, with the ratios.
void Compare(benchmark::State& st, double viewer, double minimal, double buffers) {
  const double n = static_cast<double>(st.iterations());
  st.counters["viewer_ms"] = viewer / n * 1e3;
  st.counters["display_list_ms"] = minimal / n * 1e3;
  st.counters["buffers_ms"] = buffers / n * 1e3;
  st.counters["x_display_list"] = viewer / minimal;
  st.counters["x_buffers"] = viewer / buffers;
}

// From the double click to the full surface on the screen, against the bare
// programs' first frames (building the list or the buffers included).
void FirstFrame(benchmark::State& st) {
  const std::int32_t side = static_cast<std::int32_t>(st.range(0));
  auto& s = BareState(side);
  double viewer = 0, minimal = 0, buffers = 0;
  for (auto _ : st) {
    QElapsedTimer clock;
    clock.start();
    theMinimal->FirstFrame(s);
    minimal += Seconds(clock);
    theMinimal->DeleteList();
    clock.start();
    theBuffers->FirstFrame(s);
    buffers += Seconds(clock);
    theBuffers->DeleteBuffers();
    bench::GlxAside aside;
    const double full = theViewer->Open(ImageFile(side)).fullSurface;
    viewer += full;
    st.SetIterationTime(full);
  }
  Compare(st, viewer, minimal, buffers);
}

// One full frame of an unchanged scene.
void Redraw(benchmark::State& st) {
  const std::int32_t side = static_cast<std::int32_t>(st.range(0));
  auto& s = BareState(side);
  theMinimal->FirstFrame(s);
  theBuffers->FirstFrame(s);
  {
    bench::GlxAside aside;
    theViewer->Open(ImageFile(side));
  }
  double viewer = 0, minimal = 0, buffers = 0;
  for (auto _ : st) {
    QElapsedTimer clock;
    clock.start();
    theMinimal->Redraw(s);
    minimal += Seconds(clock);
    clock.start();
    theBuffers->Redraw(s);
    buffers += Seconds(clock);
    bench::GlxAside aside;
    clock.start();
    theViewer->FullFrame();
    const double frame = Seconds(clock);
    viewer += frame;
    st.SetIterationTime(frame);
  }
  theMinimal->DeleteList();
  theBuffers->DeleteBuffers();
  Compare(st, viewer, minimal, buffers);
}

// From the double click to the first picture on the screen (the benchmark's
// time), the reading and normalising part of it, and the longest time the
// event loop did not turn until the full surface was shown.
void Opening(benchmark::State& st) {
  const std::string& file = ImageFile(static_cast<std::int32_t>(st.range(0)));
  double reading = 0, picture = 0, stall = 0;
  bench::GlxAside aside;
  for (auto _ : st) {
    QElapsedTimer clock;
    clock.start();
    benchmark::DoNotOptimize(LoadViewerImage(file, {}));
    reading += Seconds(clock);
    const Viewer::Opening opening = theViewer->Open(file);
    picture += opening.firstPicture;
    stall = std::max(stall, opening.longestStall);
    st.SetIterationTime(opening.firstPicture);
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["reading_ms"] = reading / n * 1e3;
  st.counters["beyond_reading_ms"] = (picture - reading) / n * 1e3;
  st.counters["longest_stall_ms"] = stall * 1e3;
}

void Turning(benchmark::State& st) {
  bench::GlxAside aside;
  theViewer->Open(st.range(0));
  for (int i = 0; i < 5; ++i) theViewer->Turn();  // the level settles
  for (auto _ : st) theViewer->Turn();
  st.counters["frames/s"] =
      benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["grid_points"] = static_cast<double>(theViewer->ShownPoints());
}

// From the last turn to the full surface back on the screen: the rest the
// view waits for, then the full frame drawn in pieces between events.
void Resting(benchmark::State& st) {
  bench::GlxAside aside;
  theViewer->Open(st.range(0));
  for (auto _ : st) {
    double seconds = 0;
    if (!theViewer->BackToFull(seconds)) st.SkipWithError("the full surface did not come back");
    st.SetIterationTime(seconds);
  }
}

void SaveBmp(benchmark::State& st) {
  bench::GlxAside aside;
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
  theViewer = std::make_unique<Viewer>();
  theMinimal = std::make_unique<bench::MinimalGL>(kFrameWidth, kFrameHeight);
  theBuffers = std::make_unique<bench::BuffersGL>(kFrameWidth, kFrameHeight);

  // Few repetitions: a first frame of 2048 x 2048 takes a second or more,
  // and the whole run should stay within a few minutes.
  for (int side : {512, 1024, 2048}) {
    const int slow = side == 2048 ? 2 : side == 1024 ? 3 : 4;
    auto add = [&](const char* name, void (*f)(benchmark::State&), int iterations, bool manual) {
      auto* b = benchmark::RegisterBenchmark(name, f)
                    ->Arg(side)
                    ->Iterations(iterations)
                    ->Unit(benchmark::kMillisecond);
      if (manual)
        b->UseManualTime();
      else
        b->UseRealTime();
    };
    add("FirstFrame", FirstFrame, slow, true);
    add("Opening", Opening, slow, true);
    add("Redraw", Redraw, 2 * slow + 1, true);
    add("Turning", Turning, 30, false);
    add("Resting", Resting, slow, true);
    add("SaveBmp", SaveBmp, 2, false);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  theBuffers.reset();
  theMinimal.reset();
  theViewer.reset();
  return 0;
}
