// Reading speed of the WSxM, Nanonis, Nanoscope, Gwyddion and PTU readers,
// each against a plain fread of the same file in 1 MiB blocks, into one
// reused buffer and into new memory of the file's size (every channel of
// the channel files is read, as Python's read_all does), and the PTU
// decoder against the PT3 decoder on as many records (both below the size
// at which the PT3 reader takes a second thread, so one thread each).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/baseline.h"
#include "readers/loadgwy.h"
#include "readers/loadnanoscope.h"
#include "readers/loadpt3.h"
#include "readers/loadptu.h"
#include "readers/loadsxm.h"
#include "readers/loadwsxm.h"
#include "tools/generators.h"

namespace {

using namespace rastelo;

constexpr std::uint64_t kPhotonRecords = 3500000;

struct Files {
  bench::ScratchFolder folder{"formats-bench"};
  std::string wsxm, sxm, nanoscope, gwy, ptu, pt3;

  Files() {
    gen::SampleShape big;
    big.columns = 2048;
    big.rows = 2048;
    wsxm = gen::GenerateWsxmTopography(folder / "topo", big);
    sxm = gen::GenerateNanonisScan(folder / "scan", big);
    nanoscope = gen::GenerateNanoscope(folder / "afm", big);
    gwy = gen::GenerateGwyddion(folder / "processed", big);
    gen::SampleShape photons;
    photons.columns = 256;
    photons.rows = 256;
    photons.records = kPhotonRecords;
    ptu = gen::GeneratePtu(folder / "flim", photons);
    pt3 = gen::GeneratePt3(folder / "flim", photons);
  }
};

const Files& SampleFiles() {
  static const Files files;
  return files;
}

template <typename Reader>
void MeasureChannels(benchmark::State& state, const std::string& name, const char* baseline,
                     Reader read) {
  for (auto _ : state) {
    ChannelFile file = read(name, ChannelChoice::All);
    benchmark::DoNotOptimize(file.channels.data());
  }
  state.SetBytesProcessed(state.iterations() * bench::FileSize(name));
  state.SetLabel(baseline);
}

// The floor of a reader that hands back records of doubles: the records
// made (their memory mapped and written once), with nothing read. The
// files hold 2- or 4-byte samples, so this alone exceeds a plain read.
void NewRecords(benchmark::State& state, int channels) {
  for (auto _ : state) {
    std::vector<TSTPDouble> records(static_cast<std::size_t>(channels));
    for (TSTPDouble& record : records) {
      record.Resize(2048, 2048);
      std::fill(record.Data.begin(), record.Data.end(), 1.0);
      benchmark::DoNotOptimize(record.Data.data());
    }
  }
}
void BM_NewRecordsOne(benchmark::State& state) {
  NewRecords(state, 1);
}
void BM_NewRecordsTwo(benchmark::State& state) {
  NewRecords(state, 2);
}
void BM_NewRecordsFour(benchmark::State& state) {
  NewRecords(state, 4);
}

void BM_PlainReadWsxm(benchmark::State& state) {
  bench::PlainRead(state, SampleFiles().wsxm);
}
void BM_ReadIntoNewMemoryWsxm(benchmark::State& state) {
  bench::ReadIntoNewMemory(state, SampleFiles().wsxm);
}
void BM_LoadWsxm(benchmark::State& state) {
  MeasureChannels(
      state, SampleFiles().wsxm,
      "vs:BM_PlainReadWsxm/real_time,BM_ReadIntoNewMemoryWsxm/real_time,BM_NewRecordsOne/real_time",
      LoadWsxmImage);
}
// The reader of the conversion and the viewer (the format's own read: the
// first channel, the others skipped), against a plain read of the whole file.
void MeasureFormatRead(benchmark::State& state, const FormatDeclaration& format,
                       const std::string& name, const char* baseline) {
  for (auto _ : state) {
    ReadResult read = format.read({name, {}});
    benchmark::DoNotOptimize(&read.record);
  }
  state.SetBytesProcessed(state.iterations() * bench::FileSize(name));
  state.SetLabel(baseline);
}
// Short heights kept as the file's 16-bit steps (readers/loadwsxm.h).
void BM_ReadWsxm(benchmark::State& state) {
  MeasureFormatRead(state, kWsxmImageFormat, SampleFiles().wsxm,
                    "vs:BM_PlainReadWsxm/real_time,BM_ReadIntoNewMemoryWsxm/real_time");
}
void BM_ReadSxm(benchmark::State& state) {
  MeasureFormatRead(state, kNanonisScanFormat, SampleFiles().sxm,
                    "vs:BM_PlainReadSxm/real_time,BM_ReadIntoNewMemorySxm/real_time");
}
void BM_ReadNanoscope(benchmark::State& state) {
  MeasureFormatRead(state, kNanoscopeFormat, SampleFiles().nanoscope,
                    "vs:BM_PlainReadNanoscope/real_time,BM_ReadIntoNewMemoryNanoscope/real_time");
}
void BM_ReadGwy(benchmark::State& state) {
  MeasureFormatRead(state, kGwyddionFormat, SampleFiles().gwy,
                    "vs:BM_PlainReadGwy/real_time,BM_ReadIntoNewMemoryGwy/real_time");
}
void BM_PlainReadSxm(benchmark::State& state) {
  bench::PlainRead(state, SampleFiles().sxm);
}
void BM_ReadIntoNewMemorySxm(benchmark::State& state) {
  bench::ReadIntoNewMemory(state, SampleFiles().sxm);
}
void BM_LoadSxm(benchmark::State& state) {
  MeasureChannels(
      state, SampleFiles().sxm,
      "vs:BM_PlainReadSxm/real_time,BM_ReadIntoNewMemorySxm/real_time,BM_NewRecordsFour/real_time",
      LoadNanonisScan);
}
void BM_PlainReadNanoscope(benchmark::State& state) {
  bench::PlainRead(state, SampleFiles().nanoscope);
}
void BM_ReadIntoNewMemoryNanoscope(benchmark::State& state) {
  bench::ReadIntoNewMemory(state, SampleFiles().nanoscope);
}
void BM_LoadNanoscope(benchmark::State& state) {
  MeasureChannels(state, SampleFiles().nanoscope,
                  "vs:BM_PlainReadNanoscope/real_time,BM_ReadIntoNewMemoryNanoscope/"
                  "real_time,BM_NewRecordsTwo/real_time",
                  LoadNanoscope);
}
void BM_PlainReadGwy(benchmark::State& state) {
  bench::PlainRead(state, SampleFiles().gwy);
}
void BM_ReadIntoNewMemoryGwy(benchmark::State& state) {
  bench::ReadIntoNewMemory(state, SampleFiles().gwy);
}
void BM_LoadGwy(benchmark::State& state) {
  MeasureChannels(
      state, SampleFiles().gwy,
      "vs:BM_PlainReadGwy/real_time,BM_ReadIntoNewMemoryGwy/real_time,BM_NewRecordsTwo/real_time",
      LoadGwyddion);
}

// PT3 and PTU decoding per record: the throughput counts records.
void BM_DecodePt3(benchmark::State& state) {
  for (auto _ : state) {
    TSTPLong record;
    LoadPT3(SampleFiles().pt3, record);
    benchmark::DoNotOptimize(record.Data.data());
  }
  state.SetItemsProcessed(state.iterations() * kPhotonRecords);
}
void BM_PlainReadPtu(benchmark::State& state) {
  bench::PlainRead(state, SampleFiles().ptu);
}
void BM_DecodePtu(benchmark::State& state) {
  LoadHooks hooks;
  for (auto _ : state) {
    ReadResult result = ReadPTU({SampleFiles().ptu, hooks});
    benchmark::DoNotOptimize(&result);
  }
  state.SetItemsProcessed(state.iterations() * kPhotonRecords);
  state.SetBytesProcessed(state.iterations() * bench::FileSize(SampleFiles().ptu));
  state.SetLabel("vs:BM_DecodePt3/real_time,BM_PlainReadPtu/real_time");
}

BENCHMARK(BM_NewRecordsOne)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NewRecordsTwo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NewRecordsFour)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadWsxm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadIntoNewMemoryWsxm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadWsxm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadWsxm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadSxm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadIntoNewMemorySxm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadSxm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadSxm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadNanoscope)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadIntoNewMemoryNanoscope)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadNanoscope)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadNanoscope)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadGwy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadIntoNewMemoryGwy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadGwy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadGwy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodePt3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadPtu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodePtu)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
