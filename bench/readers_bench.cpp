// Reading speed of the SCALA, SCAN and AFM readers, each compared with a
// plain fread of the same file in 1 MiB blocks.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <charconv>
#include <cstdio>
#include <vector>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/baseline.h"
#include "heightmap/record.h"
#include "readers/loadafm.h"
#include "readers/loadsca.h"
#include "readers/loadscala.h"
#include "tools/generators.h"

namespace {

using namespace rastelo;

// The sample files, made once per run in a scratch folder and removed at
// exit.
struct Files {
  bench::ScratchFolder folder{"readers-bench"};
  std::string topography;  // 4096 x 4096 SCALA topography image (.tf0)
  std::string count;       // 4096 x 4096 SCALA count image (.tlf0)
  std::string scanStem;    // 4096 x 4096 SCAN pair, named without extension
  std::string scanData;
  std::string afm;  // 2048 x 2048 AFM text image (.plt)

  Files() {
    gen::SampleShape big;
    big.columns = 4096;
    big.rows = 4096;
    topography = gen::GenerateScalaTopography(folder / "topo", big);
    count = gen::GenerateScalaCount(folder / "count", big);
    scanStem = folder / "scan01a";
    scanData = gen::GenerateScan(scanStem, big);
    gen::SampleShape text;
    text.columns = 2048;
    text.rows = 2048;
    afm = gen::GenerateAfm(folder / "hills", text);
  }
};

const Files& SampleFiles() {
  static const Files files;
  return files;
}

using bench::FileSize;
using bench::PlainRead;

void BM_PlainReadTopography(benchmark::State& state) {
  PlainRead(state, SampleFiles().topography);
}

void BM_ReadIntoNewImageTopography(benchmark::State& state) {
  bench::ReadIntoNewMemory(state, SampleFiles().topography);
}
void BM_ReadIntoNewImageCount(benchmark::State& state) {
  bench::ReadIntoNewMemory(state, SampleFiles().count);
}
void BM_ReadIntoNewImageScan(benchmark::State& state) {
  bench::ReadIntoNewMemory(state, SampleFiles().scanData);
}

// Every iteration reads a file with `load` into a new Record, as a
// conversion does; the throughput counts the bytes of `dataFile`, and
// `baselines` names the benchmarks the report compares with.
template <typename Record, typename Load>
void MeasureLoads(benchmark::State& state, const std::string& dataFile, const char* baselines,
                  Load load) {
  for (auto _ : state) {
    Record record;
    load(record);
    benchmark::DoNotOptimize(record.Data.data());
  }
  state.SetBytesProcessed(state.iterations() * FileSize(dataFile));
  state.SetLabel(baselines);
}

void BM_LoadScalaTopography(benchmark::State& state) {
  const std::string& name = SampleFiles().topography;
  MeasureLoads<TSCALAInt>(
      state, name, "vs:BM_PlainReadTopography/real_time,BM_ReadIntoNewImageTopography/real_time",
      [&](TSCALAInt& record) { Load_SCALA_Int(name, record); });
}

void BM_PlainReadCount(benchmark::State& state) {
  PlainRead(state, SampleFiles().count);
}

void BM_LoadScalaCount(benchmark::State& state) {
  const std::string& name = SampleFiles().count;
  MeasureLoads<TSCALALong>(state, name,
                           "vs:BM_PlainReadCount/real_time,BM_ReadIntoNewImageCount/real_time",
                           [&](TSCALALong& record) { Load_SCALA_Count(name, record); });
}

void BM_PlainReadScan(benchmark::State& state) {
  PlainRead(state, SampleFiles().scanData);
}

void BM_LoadScan(benchmark::State& state) {
  const Files& files = SampleFiles();
  MeasureLoads<TSCA>(state, files.scanData,
                     "vs:BM_PlainReadScan/real_time,BM_ReadIntoNewImageScan/real_time",
                     [&](TSCA& record) { Load_SCA(files.scanStem, record); });
}

void BM_PlainReadAfm(benchmark::State& state) {
  PlainRead(state, SampleFiles().afm);
}

// The least that parsing the text costs: the file read into memory held
// from before, then one from_chars per line into an array held from before,
// with no checks.
void BM_FromCharsLoopAfm(benchmark::State& state) {
  const std::string& name = SampleFiles().afm;
  const std::size_t bytes = FileSize(name);
  std::string text(bytes, '\0');
  std::vector<double> samples(bytes / 2);
  for (auto _ : state) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    const std::size_t got = std::fread(text.data(), 1, bytes, file);
    std::fclose(file);
    const char* at = text.data();
    const char* const end = at + got;
    for (int line = 0; line < 7 && at < end; ++at) line += *at == '\n';
    double* sample = samples.data();
    while (at < end) {
      at = std::from_chars(at, end, *sample++).ptr;
      while (at < end && (*at == '\r' || *at == '\n' || *at == ' ')) ++at;
    }
    benchmark::DoNotOptimize(samples.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

// The goal here is a throughput of at least 600 MB/s of text, the same
// values as a line-by-line reading; set against a plain read and against
// the bare from_chars loop.
void BM_LoadAfm(benchmark::State& state) {
  const std::string& name = SampleFiles().afm;
  MeasureLoads<TAFM>(state, name, "vs:BM_PlainReadAfm/real_time,BM_FromCharsLoopAfm/real_time",
                     [&](TAFM& record) { Load_AFM(name, record); });
}

BENCHMARK(BM_PlainReadTopography)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadIntoNewImageTopography)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadScalaTopography)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadCount)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadIntoNewImageCount)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadScalaCount)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadIntoNewImageScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadAfm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FromCharsLoopAfm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadAfm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
