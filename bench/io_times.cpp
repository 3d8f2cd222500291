// The C++ baseline of the Python module's benchmark (bench/python_vs_cpp.sh):
// the best time of reading FILE with the reader table, and of writing the
// record it gives as an STP file and as a text table into FOLDER (not for an
// STP input), each the best of REPEATS, as "read|stp|txt SECONDS" lines.
//
//   io_times FILE FOLDER REPEATS

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <variant>

#include "heightmap/filename.h"
#include "heightmap/savestp.h"
#include "heightmap/texttable.h"
#include "readers/readertable.h"

namespace {

template <typename Work>
double Best(int repeats, Work&& work) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: io_times FILE FOLDER REPEATS\n");
    return 2;
  }
  const std::string file = argv[1];
  const std::string folder = argv[2];
  const int repeats = std::atoi(argv[3]);
  const rastelo::ReaderEntry* entry = rastelo::FindReader(rastelo::SplitName(file).Extension);
  if (!entry) return 1;
  rastelo::LoadedRecord record;
  rastelo::LoadHooks hooks;
  hooks.illegalChannels = [](std::uint64_t) {};
  std::printf("read %.6f\n", Best(repeats, [&] {
                record = {};
                if (!entry->load(file, hooks, record)) std::exit(1);
              }));
  std::visit(
      [&](const auto& data) {
        using Record = std::decay_t<decltype(data)>;
        // An STP input is only read: its amplitude texts carry units, which
        // the double writer does not take.
        if constexpr (!std::is_same_v<Record, std::monostate>) {
          if (entry->kind == rastelo::DataKind::Stp) return;
          std::printf("stp %.6f\n", Best(repeats, [&] {
                        if constexpr (std::is_same_v<Record, rastelo::TSTPDouble>)
                          rastelo::SaveSTP_Double(folder + "/cpp.stp", data);
                        else if constexpr (std::is_same_v<Record, rastelo::TSTPLong>)
                          rastelo::SaveSTP_Long(folder + "/cpp.stp", data);
                        else
                          rastelo::SaveSTP_Word(folder + "/cpp.stp", data);
                      }));
          std::printf("txt %.6f\n",
                      Best(repeats, [&] { rastelo::SaveTextTable(folder + "/cpp.txt", data); }));
        }
      },
      record);
  return 0;
}
