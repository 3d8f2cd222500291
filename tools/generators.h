#pragma once
// Makers of sample files in every input format, written from our own
// knowledge of the formats: small ones for examples/ and tests, large ones
// for benchmarks. The pictures are smooth hills with noise, so that they look
// like a surface in the viewer; `seed` makes them reproducible.

#include <cstdint>
#include <string>
#include <string_view>

namespace rastelo::gen {

struct SampleShape {
  std::int32_t columns = 64;
  std::int32_t rows = 48;
  std::uint64_t records = 30000;  // PT3 event records
  std::uint32_t seed = 1;
};

// Each writes the files of one image named after `stem` (a path without
// extension) and returns the path of the file to convert.
std::string GenerateScalaCount(const std::string& stem, const SampleShape& shape);  // .tlf0 + .par
std::string GenerateScalaTopography(const std::string& stem,
                                    const SampleShape& shape);                // .tf0 + .par
std::string GenerateScan(const std::string& stem, const SampleShape& shape);  // .dat + .sca
std::string GenerateAfm(const std::string& stem, const SampleShape& shape);   // .plt
// .pt3; throws std::invalid_argument when the image has more rows than records
std::string GeneratePt3(const std::string& stem, const SampleShape& shape);
std::string GenerateStp(const std::string& stem, const SampleShape& shape);  // .stp
// .plt: molecules on a tilted, bowed substrate with line offsets and noise
// (tools/realistic.h)
std::string GenerateMolecules(const std::string& stem, const SampleShape& shape);

// Every generator under the kind name rastelo-gen takes, in name order.
struct Generator {
  std::string_view kind;
  std::string (*generate)(const std::string& stem, const SampleShape& shape);
};
inline constexpr Generator kGenerators[] = {
    {"afm", GenerateAfm},
    {"molecules", GenerateMolecules},
    {"pt3", GeneratePt3},
    {"scala-count", GenerateScalaCount},
    {"scala-topo", GenerateScalaTopography},
    {"scan", GenerateScan},
    {"stp", GenerateStp},
};

// The generator of a kind, or nullptr.
inline const Generator* FindGenerator(std::string_view kind) {
  for (const Generator& generator : kGenerators)
    if (generator.kind == kind) return &generator;
  return nullptr;
}

}  // namespace rastelo::gen
