// Placeholder until the real generator lands.
#include "tools/generators.h"
#include <stdexcept>
namespace rastelo::gen {
std::string GenerateAfm(const std::string&, const GenSpec&) { throw std::runtime_error("not built"); }
}  // namespace rastelo::gen
