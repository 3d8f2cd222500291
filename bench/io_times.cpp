// The C++ baseline of the Python module's benchmark (bench/python_vs_cpp.sh):
// the best time of reading FILE with the reader table (of REPEATS), and of
// writing the record it gives as an STP file and as a text table into FOLDER
// (of WRITE_REPEATS, by default REPEATS; not for an STP input), as
// "read|stp|txt SECONDS" lines, after a first read that is not timed (the
// module's process has read files before). Each write makes a new file: the one of the
// write before is removed beforehand, outside the time, as the module's side
// of the benchmark does, so that no write pays for freeing an old file.
//
//   io_times FILE FOLDER REPEATS [WRITE_REPEATS]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "heightmap/filename.h"
#include "heightmap/savestp.h"
#include "heightmap/texttable.h"
#include "readers/readertable.h"

namespace {

// The best time of `work` over `repeats` runs, each after an untimed
// `prepare`.
template <typename Prepare, typename Work>
double Best(int repeats, Prepare&& prepare, Work&& work) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: io_times FILE FOLDER REPEATS [WRITE_REPEATS]\n");
    return 2;
  }
  const std::string file = argv[1];
  const std::string folder = argv[2];
  const int repeats = std::atoi(argv[3]);
  const int writeRepeats = argc == 5 ? std::atoi(argv[4]) : repeats;
  const rastelo::ReaderEntry* entry = rastelo::FindReader(rastelo::SplitName(file).Extension);
  if (!entry) return 1;
  rastelo::LoadedRecord record;
  rastelo::LoadHooks hooks;
  hooks.illegalChannels = [](std::uint64_t) {};
  const auto nothing = [] {};
  // As the module's side reads: the same call (the reader found by the
  // extension on every read, the header fields collected); each record
  // replaces the one before when it is complete, so the one before is freed
  // after the read (and its memory serves the next read); and a first
  // read, not timed, leaves the heap as warm as the module's process has it
  // from its earlier files (a first read in a fresh process maps and clears
  // all its memory anew, which no later read of a session pays).
  const auto read = [&] {
    try {
      rastelo::LoadedRecord next = rastelo::ReadByExtension({file, hooks, true}).record;
      record = std::move(next);
    } catch (const rastelo::CannotRead&) {
      std::exit(1);
    }
  };
  read();
  std::printf("read %.6f\n", Best(repeats, nothing, read));
  const std::string stp = folder + "/cpp.stp";
  const std::string txt = folder + "/cpp.txt";
  const auto noStp = [&] { ::unlink(stp.c_str()); };
  const auto noTxt = [&] { ::unlink(txt.c_str()); };
  std::visit(
      [&](const auto& data) {
        using Record = std::decay_t<decltype(data)>;
        // An STP input is only read: its amplitude texts carry units, which
        // the double writer does not take.
        if constexpr (!std::is_same_v<Record, std::monostate>) {
          if (entry->kind == rastelo::DataKind::Stp) return;
          std::printf("stp %.6f\n", Best(writeRepeats, noStp, [&] {
                        if constexpr (std::is_same_v<Record, rastelo::TSTPDouble>)
                          rastelo::SaveSTP_Double(stp, data);
                        else if constexpr (std::is_same_v<Record, rastelo::TSTPLong>)
                          rastelo::SaveSTP_Long(stp, data);
                        else
                          rastelo::SaveSTP_Word(stp, data);
                      }));
          std::printf("txt %.6f\n",
                      Best(writeRepeats, noTxt, [&] { rastelo::SaveTextTable(txt, data); }));
        }
      },
      record);
  return 0;
}
