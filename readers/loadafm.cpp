// Placeholder until the real implementation lands.
#include "readers/loadafm.h"
#include "heightmap/errors.h"
namespace rastelo {
void Load_AFM(const std::string&, TAFM&) { throw Error("not built"); }
}  // namespace rastelo
