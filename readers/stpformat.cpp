#include "readers/stpformat.h"

#include "heightmap/loadstp.h"

namespace rastelo {

ReadResult ReadSTP(const ReadRequest& request) {
  ReadResult result;
  std::string whyNot;
  if (!Load_STP(request.path, result.record.emplace<TSTPDouble>(), &whyNot,
                request.wantFields ? &result.fields : nullptr))
    throw CannotRead(std::move(whyNot));
  return result;
}

}  // namespace rastelo
