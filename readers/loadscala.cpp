// Placeholder until the real implementation lands.
#include "readers/loadscala.h"
#include "heightmap/errors.h"
namespace rastelo {
bool Load_SCALA_Count(const std::string&, TSCALALong&) { throw Error("not built"); }
bool Load_SCALA_Int(const std::string&, TSCALAInt&) { throw Error("not built"); }
}  // namespace rastelo
