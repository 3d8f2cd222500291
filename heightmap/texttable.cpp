// Placeholder until the real implementation lands.
#include "heightmap/texttable.h"
#include "heightmap/errors.h"
namespace rastelo {
void SaveTextTable(const std::string&, const TSTPWord&) { throw Error("not built"); }
void SaveTextTable(const std::string&, const TSTPLong&) { throw Error("not built"); }
void SaveTextTable(const std::string&, const TSTPDouble&) { throw Error("not built"); }
void SaveEmptyTextFile(const std::string&) { throw Error("not built"); }
char* FormatScientific(double, char* out) { return out; }
}  // namespace rastelo
