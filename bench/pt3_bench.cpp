// Decoding speed of the PT3 reader on a generated 512 x 512 scan, compared
// with a plain fread of the same file in 1 MiB blocks. The number of event
// records comes from RASTELO_PT3_RECORDS (default 10 million, 40 MB).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "processing/photonsums.h"
#include "readers/loadpt3.h"
// The generators are not part of the core library; compile this one in.
#include "bench/baseline.h"
#include "tools/generators.h"

namespace {

using namespace rastelo;

// The sample file, made once per run in a scratch folder and removed at exit.
struct SampleFile {
  bench::ScratchFolder folder{"pt3-bench"};
  std::string name;
  std::int64_t size = 0;

  SampleFile() {
    gen::SampleShape shape;
    shape.columns = 512;
    shape.rows = 512;
    shape.records = 10000000;
    if (const char* records = std::getenv("RASTELO_PT3_RECORDS"))
      shape.records = std::strtoull(records, nullptr, 10);
    name = gen::GeneratePt3(folder / "scan", shape);
    size = bench::FileSize(name);
  }
};

const SampleFile& Sample() {
  static const SampleFile file;
  return file;
}

void BM_PlainReadPt3(benchmark::State& state) {
  bench::PlainRead(state, Sample().name);
}

void BM_LoadPT3(benchmark::State& state) {
  const SampleFile& sample = Sample();
  for (auto _ : state) {
    TSTPLong record;
    if (!LoadPT3(sample.name, record)) {
      state.SkipWithError("the sample file was not accepted");
      return;
    }
    benchmark::DoNotOptimize(record.Data.data());
  }
  state.SetBytesProcessed(state.iterations() * sample.size);
  state.SetLabel("vs:BM_PlainReadPt3/real_time");
}

// The count image with lifetime sums (issue 27): counts, mean arrival time
// and the phasor at one harmonic; then with the 512 x 512 x 256 decay cube.
void LoadWithSums(benchmark::State& state, int cubeBins) {
  const SampleFile& sample = Sample();
  for (auto _ : state) {
    TSTPLong record;
    LifetimeOptions options;
    options.cubeBins = cubeBins;
    PhotonSums sums(options);
    LoadHooks hooks;
    hooks.photons = &sums;
    if (!LoadPT3(sample.name, record, hooks)) {
      state.SkipWithError("the sample file was not accepted");
      return;
    }
    benchmark::DoNotOptimize(record.Data.data());
  }
  state.SetBytesProcessed(state.iterations() * sample.size);
  state.SetLabel("vs:BM_LoadPT3/real_time");
}
void BM_LoadPT3Lifetimes(benchmark::State& state) {
  LoadWithSums(state, 0);
}
void BM_LoadPT3Cube256(benchmark::State& state) {
  LoadWithSums(state, 256);
}

BENCHMARK(BM_PlainReadPt3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPT3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPT3Lifetimes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPT3Cube256)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
