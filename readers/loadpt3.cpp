// Placeholder until the real implementation lands.
#include "readers/loadpt3.h"
#include "heightmap/errors.h"
namespace rastelo {
bool LoadPT3(const std::string&, bool, std::int32_t, std::int32_t, std::int32_t, std::int32_t, TSTPLong&, const LoadHooks&) { throw Error("not built"); }
}  // namespace rastelo
