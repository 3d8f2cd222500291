// Placeholder until the real implementation lands.
#include "heightmap/savestp.h"
#include "heightmap/errors.h"
namespace rastelo {
void SaveSTP_Double(const std::string&, const TSTPDouble&) { throw Error("not built"); }
void SaveSTP_Word(const std::string&, const TSTPWord&) { throw Error("not built"); }
void SaveSTP_Long(const std::string&, const TSTPLong&) { throw Error("not built"); }
}  // namespace rastelo
