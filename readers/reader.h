#pragma once
// The one contract of every reader. A reader is a function from a request
// (the path, the program's hooks, what the caller wants besides the image)
// to a result (the record and the facts read with it). A reader that cannot
// read the file at all (a missing parameter file, a header field out of
// range, a file that is not of its kind) throws CannotRead with the reason;
// any other problem with the file is an Error naming it, and a lack of
// memory a MemoryError. Each program turns CannotRead into its own text:
// the window's "Cant read file", the command line's "Cant read file: why".
//
// The readers' own procedures (`Load_AFM`, `Load_SCALA_Count`, ...) keep the
// instruments' names and arguments; each format's file adapts its procedure
// to this contract once.

#include <string>
#include <string_view>
#include <variant>

#include "heightmap/errors.h"
#include "heightmap/headervalues.h"
#include "heightmap/record.h"
#include "readers/loadhooks.h"

namespace rastelo {

// A record as its reader filled it (TAFM and TSTPDouble, TSCALAInt and
// TSTPWord, TSCALALong and TSTPLong are the same record).
using LoadedRecord = std::variant<std::monostate, TSTPDouble, TSTPWord, TSTPLong, TSCA>;

struct ReaderEntry;

// What a caller asks of a reader.
struct ReadRequest {
  const std::string& path;
  const LoadHooks& hooks;
  // Whether the header values the image was made with are wanted
  // (ReadResult::fields); readers collect them only then.
  bool wantFields = false;
};

// What a reader gives back.
struct ReadResult {
  LoadedRecord record;
  HeaderValues fields;  // when asked for
  // The row of the reader table the file was read by (ReadByExtension and
  // ReadWith set it; a reader itself leaves it empty).
  const ReaderEntry* reader = nullptr;
};

using Reader = ReadResult (*)(const ReadRequest&);

// The text of a file that could not be read at all, and of the same with
// its reason.
inline constexpr std::string_view kCantReadFile = "Cant read file";
std::string CantReadText(std::string_view reason);  // "Cant read file[: reason]"

// A file that its reader could not read at all. what() is CantReadText of
// the reason; reason() may be empty when the reader gives none.
class CannotRead : public Error {
 public:
  explicit CannotRead(std::string reason);
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

}  // namespace rastelo
