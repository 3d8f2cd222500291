// START in the main window against rastelo-convert (serial) on the same 200
// mixed files, in the same run: converting through the window must cost no
// more than through the command line. Needs a display;
// bench/gui_vs_convert.sh runs it under Xvfb.

#include <sys/resource.h>
#include <sys/wait.h>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/gui/mainform.h"
#include "app/gui/probar.h"
#include "bench/baseline.h"
#include "qtglue/dialogs.h"
#include "tools/generators.h"

namespace {

using namespace rastelo;

constexpr int kFiles = 200;

// The completion message and any other box are answered at once.
class SilentDialogs : public Dialogs {
 public:
  void Message(QWidget*, const QString&, MessageKind) override {}
  bool Ask(QWidget*, const QString&, const QString&) override { return false; }
  std::optional<std::vector<std::string>> OpenFiles(QWidget*, const FileRequest&) override {
    return {};
  }
  std::optional<std::string> SaveFile(QWidget*, const FileRequest&) override { return {}; }
  std::optional<std::string> ChooseFolder(QWidget*, const std::string&) override { return {}; }
};

// Processor time of this process or of its finished children, in seconds.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall time is what the user waits; on a busy machine the processor time
// of the converting process is the steadier figure, so both are reported.
template <class Work>
void Measure(benchmark::State& state, int who, Work&& work) {
  const double cpuBefore = CpuSeconds(who);
  for (auto _ : state) work();
  state.counters["cpu_ms"] = benchmark::Counter((CpuSeconds(who) - cpuBefore) * 1e3 /
                                                static_cast<double>(state.iterations()));
}

// 200 files, the six input formats in turn, of the sizes of ordinary scans.
struct Batch {
  Batch() : scratch("gui-start") {
    std::filesystem::create_directory(scratch / "in");
    using Generator = std::string (*)(const std::string&, const gen::SampleShape&);
    const Generator generators[] = {
        gen::GenerateAfm,  gen::GenerateScalaCount, gen::GenerateScalaTopography,
        gen::GenerateScan, gen::GeneratePt3,        gen::GenerateStp};
    for (int i = 0; i < kFiles; ++i) {
      gen::SampleShape shape;
      shape.columns = 256;
      shape.rows = 256;
      shape.records = 300000;
      shape.seed = static_cast<std::uint32_t>(i + 1);
      files.push_back(generators[i % 6](scratch / ("in/image" + std::to_string(i) + "x"), shape));
    }
  }
  std::string Output(const char* name) const {
    const std::string folder = scratch / name;
    std::filesystem::create_directories(folder);
    return folder;
  }

  bench::ScratchFolder scratch;
  std::vector<std::string> files;
};

const Batch& Files() {
  static const Batch batch;
  return batch;
}

void BM_StartInWindow(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  const Batch& batch = Files();
  SilentDialogs dialogs;
  Tprobar probar;
  TForm1 form(dialogs);
  form.ConnectProgressWindow(probar);
  form.AppendEntries(batch.files);
  form.findChild<QLineEdit*>("savepath")
      ->setText(QString::fromStdString(batch.Output(text ? "window-txt" : "window")));
  form.findChild<QComboBox*>("saveas")->setCurrentIndex(text ? 1 : 0);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) {
    state.SkipWithError("the window was not shown");
    return;
  }
  Measure(state, RUSAGE_SELF, [&] { form.startClick(); });
  state.SetLabel(text ? "vs:BM_RasteloConvertSerial/1,BM_RunWithoutWindow/1"
                      : "vs:BM_RasteloConvertSerial/0,BM_RunWithoutWindow/0");
}
BENCHMARK(BM_StartInWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The run alone in this process, with no window to show it.
void BM_RunWithoutWindow(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  const Batch& batch = Files();
  const std::string output = batch.Output(text ? "run-txt" : "run");
  Measure(state, RUSAGE_SELF, [&] {
    RunConversion(batch.files, output, text ? OutputKind::TXT : OutputKind::STP, RunHooks{});
  });
}
BENCHMARK(BM_RunWithoutWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RasteloConvertSerial(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  const Batch& batch = Files();
  std::string command = std::string(RASTELO_CONVERT) + " -j 1" + (text ? " --txt" : "") + " -o " +
                        batch.Output(text ? "cli-txt" : "cli");
  for (const std::string& file : batch.files) command += " " + file;
  command += " 2>/dev/null";
  bool failed = false;
  Measure(state, RUSAGE_CHILDREN, [&] {
    // Exit status 1 is expected: STP inputs are not converted to STP.
    const int status = std::system(command.c_str());
    failed = failed || status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1;
  });
  if (failed) state.SkipWithError("rastelo-convert failed");
}
BENCHMARK(BM_RasteloConvertSerial)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
