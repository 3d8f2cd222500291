// Placeholder until the real implementation lands.
#include "heightmap/loadstp.h"
#include "heightmap/errors.h"
namespace rastelo {
bool Load_STP(const std::string&, TSTPDouble&) { throw Error("not built"); }
}  // namespace rastelo
