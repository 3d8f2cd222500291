// The PT3 decoder with and without lifetime sums, one mode per run, for
// bench/flim.sh (which measures each run's peak memory): prints the best of
// RUNS wall times in seconds.
//
//   flim_times MODE FILE [RUNS]
//   MODE: counts     the count image alone
//         lifetimes  counts, sums for the mean arrival time and one harmonic,
//                    and the images made of them
//         cube256    counts and the 256-bin decay cube

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "processing/lifetimes.h"
#include "processing/photonsums.h"
#include "readers/loadpt3.h"

int main(int argc, char** argv) {
  using namespace rastelo;
  if (argc < 3) {
    std::fprintf(stderr, "usage: flim_times counts|lifetimes|cube256 FILE [RUNS]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string file = argv[2];
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  double best = 1e30;
  try {
    for (int run = 0; run < runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      TSTPLong counts;
      LifetimeOptions options;
      if (mode == "cube256") options.cubeBins = 256;
      PhotonSums sums(options);
      LoadHooks hooks;
      if (mode != "counts") hooks.photons = &sums;
      if (!LoadPT3(file, counts, hooks)) return 1;
      if (mode == "lifetimes") {
        const LifetimeImages images = MakeLifetimeImages(sums, {});
        if (images.meanArrival.values.empty()) return 1;
      }
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                                .count());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "flim_times: %s\n", error.what());
    return 1;
  }
  std::printf("%.4f\n", best);
  return 0;
}
