// rastelo-gen: writes sample files of every input format, from our own
// generators: `rastelo-gen examples DIR` makes the small set of examples/,
// `rastelo-gen pt3 STEM --size 512x512 --records 100000000` a benchmark file.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/standardstreams.h"
#include "heightmap/filename.h"
#include "readers/format.h"
#include "tools/generators.h"

namespace {

namespace gen = rastelo::gen;

// The examples: one small image of every format, under the name its format
// gives it, made in the order of the generators' names (each with the next
// seed, so that the examples stay as they are when a format is added).
void MakeExamples(const std::filesystem::path& folder, gen::SampleShape shape) {
  std::filesystem::create_directories(folder);
  std::map<std::string, std::string> stems;
  for (const rastelo::FormatDeclaration* format : rastelo::Formats())
    if (!format->generator.empty())
      stems.emplace(format->generator, rastelo::SplitName(std::string(format->example)).Name);
  for (const auto& [kind, stem] : stems) {
    shape.seed += 1;
    std::printf("%s\n",
                gen::FindGenerator(kind)->generate((folder / stem).string(), shape).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!rastelo::EnsureStandardStreams()) return 1;
  CLI::App app("Writes sample files of the formats that Rastelo reads.", "rastelo-gen");
  std::string kind;
  std::string stem;
  std::string size = "64x48";
  gen::SampleShape shape;
  std::string kinds = "examples";
  for (const gen::Generator& generator : gen::kGenerators)
    kinds += ", " + std::string(generator.kind);
  app.add_option("KIND", kind, "One of: " + kinds)->required();
  app.add_option("STEM", stem, "Output path without extension (for 'examples': the folder to fill)")
      ->required();
  app.add_option("--size", size, "Image size as COLUMNSxROWS")->capture_default_str();
  app.add_option("--records", shape.records,
                 "Event records of a PT3 file, at least one per row (each line ends with a "
                 "marker record)")
      ->capture_default_str();
  app.add_option("--seed", shape.seed, "Seed of the pseudo-random picture")->capture_default_str();
  std::vector<std::string> decays;
  app.add_option("--decay", decays,
                 "PT3: the arrival-time decay of a vertical strip of the image, e.g. tau=1.5 or "
                 "tau=1,tau2=4,fraction2=0.3,shift=2,irf=0.1,background=0.05 (ns; shares 0 to 1); "
                 "given N times, the image is cut into N strips from left to right")
      ->option_text("DECAY");
  CLI11_PARSE(app, argc, argv);

  if (std::sscanf(size.c_str(), "%dx%d", &shape.columns, &shape.rows) != 2 || shape.columns < 1 ||
      shape.rows < 1) {
    std::fprintf(stderr, "rastelo-gen: --size must look like 64x48\n");
    return 2;
  }
  try {
    for (const std::string& decay : decays) shape.decays.push_back(gen::ParseDecayModel(decay));
    if (kind == "examples") {
      MakeExamples(stem, shape);
    } else if (const gen::Generator* generator = gen::FindGenerator(kind)) {
      std::printf("%s\n", generator->generate(stem, shape).c_str());
    } else {
      std::fprintf(stderr, "rastelo-gen: unknown kind '%s' (one of: %s)\n", kind.c_str(),
                   kinds.c_str());
      return 2;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rastelo-gen: %s\n", error.what());
    return 1;
  }
  return 0;
}
