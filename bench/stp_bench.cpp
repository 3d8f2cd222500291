// STP writing and reading of 4096 x 4096 images: writing compared with a
// plain copy of a file of the same size (a read and a write), reading with a
// plain read of the same file; Gwyddion's GWY files (--gwy) compared with the
// STP writing of the same image (goal <= 1.2x); and the throughput of text
// tables.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/baseline.h"
#include "heightmap/loadstp.h"
#include "heightmap/savegwy.h"
#include "heightmap/savestp.h"
#include "heightmap/texttable.h"

namespace {

using namespace rastelo;

// An image has 16,777,216 samples: 32 MiB at two bytes each, 128 MiB at eight.
constexpr std::int32_t kSide = 4096;

// The scratch folder with one written file of each kind, removed at exit.
struct Files {
  bench::ScratchFolder dir{"stp-bench"};
  TSTPWord word;
  TSTPDouble real;

  // Both images hold the same surface, as 16-bit counts and as doubles, so their timings differ by
  // sample type and not by content.
  Files() {
    word.Resize(kSide, kSide);
    real.Resize(kSide, kSide);
    // Rows and columns count from 1 up to and including kSide.
    for (std::int32_t row = 1; row <= kSide; ++row)
      for (std::int32_t column = 1; column <= kSide; ++column) {
        const double h = std::sin(row * 0.01) * std::cos(column * 0.013);
        // h lies within -1 and 1, so the product stays inside the 16-bit range; the cast drops the
        // fraction. At row 1, column 1, h is about 0.0099990, and 299.97 becomes 299.
        word(row, column) = static_cast<std::int16_t>(h * 30000);
        real(row, column) = h * 1e-7;
      }
    // The hex escape ends before the m, which is no hex digit; a letter from a to f there would be
    // taken into it.
    word.XWert = word.YWert = "10.00 \xB5m";
    word.ZWert = "60000 a.u.";
    // The span from Min to Max below: 30000 - (-30000) = 60000.
    word.Min = -30000;
    word.Max = 30000;
    real.XWert = real.YWert = "1E-5";
    real.Min = -1e-7;
    real.Max = 1e-7;
    // Written here so that the copy and read benchmarks find their input even when a filter leaves
    // the saving ones out.
    SaveSTP_Word(Path("word.stp"), word);
    SaveSTP_Double(Path("real.stp"), real);
  }
  std::string Path(const char* name) const { return dir / name; }
};

// Built at the first call, which each benchmark makes before its timed loop, so neither filling
// the images nor writing the files is measured.
Files& TheFiles() {
  static Files files;
  return files;
}

// The baseline: read a file and write a new one in 1 MiB blocks.
void CopyFile(const std::string& from, const std::string& to) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  // Static, so that only the first copy pays for allocating and clearing the block.
  static std::vector<char> buffer(kBlock);
  int in = open(from.c_str(), O_RDONLY);
  // From the second iteration on copy.out exists, and discarding its old content falls within the
  // measured time.
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) throw std::runtime_error("cannot open " + from + " or " + to);
  // The last block may be shorter than kBlock, so just the bytes got are written; a partial write
  // counts as a failure and is not resumed.
  for (ssize_t got; (got = read(in, buffer.data(), kBlock)) > 0;)
    if (write(out, buffer.data(), static_cast<std::size_t>(got)) != got)
      throw std::runtime_error("write failed");
  close(in);
  close(out);
}

// The rate counts the file's size once, although each byte is both read and written.
void Copy(benchmark::State& state, const char* name) {
  const Files& f = TheFiles();
  for (auto _ : state) CopyFile(f.Path(name), f.Path("copy.out"));
  state.SetBytesProcessed(state.iterations() * bench::FileSize(f.Path(name)));
}

void BM_CopyWordFile(benchmark::State& state) {
  Copy(state, "word.stp");
}
void BM_CopyDoubleFile(benchmark::State& state) {
  Copy(state, "real.stp");
}

void BM_PlainReadWordFile(benchmark::State& state) {
  bench::PlainRead(state, TheFiles().Path("word.stp"));
}
void BM_PlainReadDoubleFile(benchmark::State& state) {
  bench::PlainRead(state, TheFiles().Path("real.stp"));
}

void BM_SaveSTP_Word(benchmark::State& state) {
  const Files& f = TheFiles();
  // Goes to a name of its own, leaving word.stp as it was for the copy and read benchmarks.
  for (auto _ : state) SaveSTP_Word(f.Path("word.out"), f.word);
  // Asked after the loop, since the file exists only once an iteration has written it.
  state.SetBytesProcessed(state.iterations() * bench::FileSize(f.Path("word.out")));
  // The label repeats the baseline's function name as plain text, so renaming that function means
  // changing it here too.
  state.SetLabel("vs:BM_CopyWordFile");
}

void BM_SaveSTP_Double(benchmark::State& state) {
  const Files& f = TheFiles();
  for (auto _ : state) SaveSTP_Double(f.Path("real.out"), f.real);
  state.SetBytesProcessed(state.iterations() * bench::FileSize(f.Path("real.out")));
  state.SetLabel("vs:BM_CopyDoubleFile");
}

void Load(benchmark::State& state, const char* name, const char* baseline) {
  const Files& f = TheFiles();
  for (auto _ : state) {
    // A new record each time, so that allocating and freeing the samples is part of the measured
    // load.
    TSTPDouble t;
    Load_STP(f.Path(name), t);
    benchmark::DoNotOptimize(t.Data.data());
  }
  state.SetBytesProcessed(state.iterations() * bench::FileSize(f.Path(name)));
  state.SetLabel(std::string("vs:") + baseline);
}

// The word file too is loaded into a TSTPDouble, so this time includes turning its samples into
// doubles.
void BM_Load_STP_Word(benchmark::State& state) {
  Load(state, "word.stp", "BM_PlainReadWordFile");
}
void BM_Load_STP_Double(benchmark::State& state) {
  Load(state, "real.stp", "BM_PlainReadDoubleFile");
}

// A GWY file of the image as --gwy writes it: extents in metres, a title and
// a few metadata, the samples as doubles (raw heights times their step).
template <typename Record>
void Gwy(benchmark::State& state, const Record& record, double scale, const char* baseline) {
  const std::string path = TheFiles().Path("image.gwy");
  GwyChannel channel;
  channel.xReal = channel.yReal = 1e-5;
  channel.xyUnit = channel.zUnit = "m";
  channel.title = "image";
  channel.meta = {{"X Amplitude", record.XWert}, {"Z Amplitude", record.ZWert}};
  for (auto _ : state) SaveGWY(path, channel, View(record), scale);
  state.SetBytesProcessed(state.iterations() * bench::FileSize(path));
  state.SetLabel(std::string("vs:") + baseline);
}

void BM_SaveGWY_Word(benchmark::State& state) {
  // The scale turns raw words into metres: 30000 becomes about 1.117e-7.
  Gwy(state, TheFiles().word, 3.7244e-12, "BM_SaveSTP_Word");
}
void BM_SaveGWY_Double(benchmark::State& state) {
  // These heights are in metres already, hence the factor 1.
  Gwy(state, TheFiles().real, 1, "BM_SaveSTP_Double");
}

// Both record types write the same table.txt; the size is read right after the loop, so it belongs
// to the table just written. The rate counts bytes of text, not of samples.
template <typename Record>
void Table(benchmark::State& state, const Record& record) {
  const std::string path = TheFiles().Path("table.txt");
  for (auto _ : state) SaveTextTable(path, record);
  state.SetBytesProcessed(state.iterations() * bench::FileSize(path));
}

void BM_TextTable_Word(benchmark::State& state) {
  Table(state, TheFiles().word);
}
void BM_TextTable_Double(benchmark::State& state) {
  Table(state, TheFiles().real);
}

}  // namespace

// Real time is used because waiting for the disk hardly shows in processor time. Each baseline is
// registered ahead of the benchmark whose label names it.
BENCHMARK(BM_CopyWordFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveSTP_Word)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadWordFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load_STP_Word)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyDoubleFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveSTP_Double)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadDoubleFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load_STP_Double)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveGWY_Word)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveGWY_Double)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextTable_Word)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextTable_Double)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
