// 2-D maps and thumbnails of large images, each compared with writing the
// same image as an STP file (the cost a conversion pays anyway): a map of a
// 4096 x 4096 image at one pixel per sample and shrunk to 1024 x 1024 by area
// averaging, and a thumbnail of a 1024 x 1024 image. Each is drawn and
// written as PNG.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "bench/baseline.h"
#include "heightmap/savestp.h"
#include "picture/map.h"
#include "drawing/png.h"

namespace {

using namespace rastelo;

// A double image of side x side samples of hills, in metres.
TSTPDouble Hills(std::int32_t side) {
  TSTPDouble record;
  record.Resize(side, side);
  for (std::int32_t row = 1; row <= side; ++row)
    for (std::int32_t column = 1; column <= side; ++column)
      record(row, column) = std::sin(row * 0.01) * std::cos(column * 0.013) * 1e-7;
  record.XWert = record.YWert = "1E-5";
  record.Min = -1e-7;
  record.Max = 1e-7;
  return record;
}

struct Images {
  bench::ScratchFolder dir{"picture-bench"};
  LoadedRecord large = Hills(4096);
  LoadedRecord small = Hills(1024);
};
Images& TheImages() {
  static Images images;
  return images;
}

const ReaderEntry& Afm() {
  return *FindReader(".plt");
}

void BM_SaveSTP_Double4096(benchmark::State& state) {
  Images& images = TheImages();
  for (auto _ : state) SaveSTP_Double(images.dir / "a.stp", std::get<TSTPDouble>(images.large));
}

void Map(benchmark::State& state, const LoadedRecord& record, std::optional<PictureSize> size,
         const char* baseline) {
  Images& images = TheImages();
  MapOptions options;
  options.size = size;
  for (auto _ : state) {
    const RgbImage map = DrawMap(record, Afm(), "a.plt", options);
    WritePng(images.dir / "a.map.png", {map.width, map.height, 3, false}, map.rgb);
  }
  state.SetLabel(std::string("vs:") + baseline);
}

void BM_Map4096(benchmark::State& state) {
  Map(state, TheImages().large, std::nullopt, "BM_SaveSTP_Double4096");
}
void BM_Map4096ShrunkTo1024(benchmark::State& state) {
  Map(state, TheImages().large, PictureSize{1024, 1024}, "BM_SaveSTP_Double4096");
}

void BM_Thumbnail1024(benchmark::State& state) {
  Images& images = TheImages();
  for (auto _ : state) {
    const RgbImage thumbnail = DrawThumbnail(images.small, Afm(), "a.plt", 256);
    WritePng(images.dir / "a.png", {thumbnail.width, thumbnail.height, 3, false}, thumbnail.rgb);
  }
}

}  // namespace

BENCHMARK(BM_SaveSTP_Double4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Map4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Map4096ShrunkTo1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Thumbnail1024)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
