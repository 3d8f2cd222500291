// Levelling a 4096 x 4096 double image against writing its STP file, and a
// levelled thumbnail of a 1024 x 1024 file against a thumbnail of the raw
// heights. The images are realistic ones (tools/realistic.h): molecules on a
// tilted, bowed substrate with line offsets and noise.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/baseline.h"
#include "heightmap/savestp.h"
#include "picture/map.h"
#include "drawing/png.h"
#include "processing/level.h"
#include "readers/readertable.h"
#include "tools/realistic.h"

namespace {

using namespace rastelo;

struct Images {
  bench::ScratchFolder dir{"level-bench"};
  TSTPDouble large;   // 4096 x 4096
  std::string small;  // a 1024 x 1024 STP file

  Images() {
    gen::SampleShape shape;
    shape.columns = shape.rows = 4096;
    large = gen::MakeRealisticHeights(shape).image;
    shape.columns = shape.rows = 1024;
    small = dir / "small.stp";
    TSTPDouble image = gen::MakeRealisticHeights(shape).image;
    SaveSTP_Double(small, image);
  }
};

Images& TheImages() {
  static Images images;
  return images;
}

void BM_SaveSTP_Double4096(benchmark::State& state) {
  Images& images = TheImages();
  const std::string out = images.dir / "large.stp";
  for (auto _ : state) SaveSTP_Double(out, images.large);
  state.SetBytesProcessed(state.iterations() * bench::FileSize(out));
}

// The levelled copy of the image, as the pictures make it.
void Level(benchmark::State& state, const char* steps) {
  const Images& images = TheImages();
  const Levelling levelling = ParseLevelling(steps);
  for (auto _ : state) {
    TSTPDouble levelled = Levelled(images.large, levelling);
    benchmark::DoNotOptimize(levelled.Data.data());
  }
  state.SetBytesProcessed(state.iterations() * images.large.Data.size() * 8);
  state.SetLabel("vs:BM_SaveSTP_Double4096");
}

void BM_Level_PlaneRows(benchmark::State& state) {
  Level(state, "plane,rows");
}
void BM_Level_Masked(benchmark::State& state) {
  Level(state, "rows:median,plane,mask,rows,plane,zero");
}
void BM_Level_Recipe(benchmark::State& state) {
  Level(state, kRecommendedLevelling.data());
}

// A thumbnail of 256 pixels from the file: read, drawn, written.
void Thumbnail(benchmark::State& state, const HeightLook& look) {
  const Images& images = TheImages();
  const std::string out = images.dir / "thumbnail.png";
  for (auto _ : state) {
    ReadResult read = ReadByExtension({images.small, {}});
    const RgbImage image = DrawThumbnail(read.record, *read.reader, images.small, 256, look);
    WritePng(out, {image.width, image.height, 3, false}, image.rgb);
  }
}

void BM_ThumbnailRaw1024(benchmark::State& state) {
  HeightLook look;
  Thumbnail(state, look);
}
void BM_ThumbnailLevelled1024(benchmark::State& state) {
  Thumbnail(state, ThumbnailLook());
  state.SetLabel("vs:BM_ThumbnailRaw1024");
}

BENCHMARK(BM_SaveSTP_Double4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Level_PlaneRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Level_Masked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Level_Recipe)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThumbnailRaw1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThumbnailLevelled1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
