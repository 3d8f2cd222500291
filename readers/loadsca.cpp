// Placeholder until the real implementation lands.
#include "readers/loadsca.h"
#include "heightmap/errors.h"
namespace rastelo {
bool Load_SCA(const std::string&, TSCA&) { throw Error("not built"); }
void StrToDInt(std::string_view, std::int32_t&, std::int32_t&) {}
void StrToTInt(std::string_view, std::int32_t&, std::int32_t&, std::int32_t&) {}
void GetVer(std::string_view, double&) {}
}  // namespace rastelo
