// The viewer's loader against the reader alone on the same file: loading
// plus normalising into the height matrix should cost little more than
// reading. Also the memory the viewer holds for an image: the matrix, the
// vertex buffers of its surface, and what building them allocates besides.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "bench/baseline.h"
#include "heightmap/filename.h"
#include "readers/readertable.h"
#include "tools/generators.h"
#include "viewer/showfile.h"
#include "viewer/surface.h"

// Bytes asked of the allocator, counted while `counting` is set.
namespace {
std::atomic<bool> counting{false};
std::atomic<std::size_t> allocated{0};
}  // namespace
void* operator new(std::size_t bytes) {
  if (counting) allocated += bytes;
  if (void* memory = std::malloc(bytes ? bytes : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace {

using namespace rastelo;

constexpr int kSides[] = {512, 1024, 2048};

struct Kind {
  const char* name;
  std::string (*generate)(const std::string&, const gen::SampleShape&);
};
// SCALA topography and SCAN have the fastest readers (16-bit samples, the
// strictest comparison), STP the widest samples.
constexpr Kind kKinds[] = {{"scala", gen::GenerateScalaTopography},
                           {"scan", gen::GenerateScan},
                           {"stp", gen::GenerateStp}};

struct Files {
  bench::ScratchFolder folder{"viewer-load-bench"};
  std::map<std::string, std::string> byKindAndSide;
  Files() {
    for (const Kind& kind : kKinds)
      for (int side : kSides) {
        gen::SampleShape shape;
        shape.columns = shape.rows = side;
        const std::string key = std::string(kind.name) + "/" + std::to_string(side);
        byKindAndSide[key] =
            kind.generate(folder / (std::string(kind.name) + std::to_string(side)), shape);
      }
  }
};
const std::string& File(const Kind& kind, int side) {
  static const Files files;
  return files.byKindAndSide.at(std::string(kind.name) + "/" + std::to_string(side));
}

void Reader(benchmark::State& state, const Kind& kind, int side) {
  const std::string& file = File(kind, side);
  const ReaderEntry* reader = FindReader(SplitName(file).Extension);
  for (auto _ : state) {
    try {
      LoadedRecord record = ReadWith(*reader, {file, {}}).record;
      benchmark::DoNotOptimize(record);
    } catch (const CannotRead&) {
      state.SkipWithError("unreadable sample file");
    }
  }
  state.SetBytesProcessed(state.iterations() * bench::FileSize(file));
}

void ViewerLoad(benchmark::State& state, const Kind& kind, int side) {
  const std::string& file = File(kind, side);
  for (auto _ : state) {
    auto image = LoadViewerImage(file, {});
    if (!image) state.SkipWithError("unreadable sample file");
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(state.iterations() * bench::FileSize(file));
  state.SetLabel("vs:BM_Reader/" + std::string(kind.name) + "/" + std::to_string(side));
}

// What a loader adds to the reader when it writes a height per sample: a
// fresh matrix of Singles, every cell written once.
void FreshMatrix(benchmark::State& state, int side) {
  for (auto _ : state) {
    TSINGLE matrix;
    matrix.AllocateToFill(side, side);
    for (int y = 1; y <= side; ++y) std::fill_n(matrix.Row(y), side, 0.5f);
    benchmark::DoNotOptimize(matrix.Row(1));
  }
}

// Normalising a record already in memory, without reading the file. (A
// record of 16-bit samples is copied, as a matrix that keeps its samples
// cannot take over a record that stays.)
void Normalise(benchmark::State& state, const Kind& kind, int side) {
  const std::string& file = File(kind, side);
  LoadedRecord record = ReadByExtension({file, {}}).record;
  for (auto _ : state) {
    TSINGLE matrix;
    std::visit(
        [&](const auto& data) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(data)>, std::monostate>)
            NormaliseInto(data, matrix);
        },
        record);
    benchmark::DoNotOptimize(matrix.Row(1));
  }
  state.SetLabel("vs:BM_FreshMatrix/" + std::to_string(side));
}

// Building the vertex arrays of a side x side image (what the viewer's
// worker does), and the memory they take: the matrix, the vertex buffers of
// every level of detail, and what building allocates besides. The matrix
// holds Singles, or 16-bit samples with the heights of their values.
void Geometry(benchmark::State& state, int side, bool samples) {
  ViewerState view;
  auto height = [](int x, int y) { return (x * 7 + y * 13) % 256; };
  double matrixBytes = 0;
  if (samples) {
    std::vector<std::uint16_t, UninitialisedAllocator<std::uint16_t>> values;
    values.reserve(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    for (int y = 1; y <= side; ++y)
      for (int x = 1; x <= side; ++x) values.push_back(static_cast<std::uint16_t>(height(x, y)));
    auto heights = std::make_shared<SampleHeights>();
    for (std::size_t p = 0; p < heights->size(); ++p) (*heights)[p] = float(p) / 255;
    view.Matrix.TakeSamples(std::move(values), side, side, std::move(heights));
    matrixBytes = double(side) * side * sizeof(std::uint16_t) + sizeof(SampleHeights);
  } else {
    view.Matrix.Allocate(side, side);
    for (int x = 1; x <= side; ++x)
      for (int y = 1; y <= side; ++y) view.Matrix(x, y) = float(height(x, y)) / 255;
    matrixBytes = double(side) * side * sizeof(float);
  }
  view.MXSize = view.MYSize = side;
  const SurfacePlan plan = PlanSurface(side, side);
  const SurfaceGrid& grid = plan.levels[0];
  const PackedColours colours = PackColours(view.ColorTable);
  std::vector<SurfaceVertex> vertices(static_cast<std::size_t>(grid.Vertices()));
  std::size_t extra = 0;
  for (auto _ : state) {
    allocated = 0;
    counting = true;
    const SurfaceCoordinates at(side, side);
    FillBands(view.Matrix, grid, at, colours, 0, grid.Bands(), vertices.data());
    counting = false;
    extra = allocated;
    benchmark::DoNotOptimize(vertices.data());
  }
  state.counters["points"] = double(grid.Points());
  state.counters["matrix_MB"] = matrixBytes / 1e6;
  state.counters["buffers_MB"] = double(plan.Bytes()) / 1e6;
  state.counters["extra_bytes"] = double(extra);
  state.counters["points_per_s"] =
      benchmark::Counter(double(grid.Points()), benchmark::Counter::kIsIterationInvariantRate);
  if (samples) state.SetLabel("vs:BM_Geometry/" + std::to_string(side));
}

void Register() {
  for (const Kind& kind : kKinds)
    for (int side : kSides) {
      const std::string suffix = std::string(kind.name) + "/" + std::to_string(side);
      benchmark::RegisterBenchmark(("BM_Reader/" + suffix).c_str(), Reader, kind, side)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("BM_ViewerLoad/" + suffix).c_str(), ViewerLoad, kind, side)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  for (int side : kSides) {
    benchmark::RegisterBenchmark(("BM_FreshMatrix/" + std::to_string(side)).c_str(), FreshMatrix,
                                 side)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const Kind& kind : kKinds)
      benchmark::RegisterBenchmark(
          ("BM_Normalise/" + std::string(kind.name) + "/" + std::to_string(side)).c_str(),
          Normalise, kind, side)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  }
  for (int side : kSides) {
    benchmark::RegisterBenchmark(("BM_Geometry/" + std::to_string(side)).c_str(), Geometry, side,
                                 false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_Geometry/samples/" + std::to_string(side)).c_str(), Geometry,
                                 side, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
