#pragma once
// The one table that says which reader reads which extension, what kind of
// data it delivers, and how the format is described to the user. The
// conversion run and the viewer both look files up here, and the command
// line's help lists the formats from it.

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "heightmap/record.h"
#include "readers/loadhooks.h"

namespace rastelo {

// The data kind of an entry decides the writer and the output name.
enum class DataKind { None, Double, Long, Word, Stp };
std::string_view DataKindName(DataKind kind);  // "none", "double", ...

// A record as its reader filled it (TAFM and TSTPDouble, TSCALAInt and
// TSTPWord, TSCALALong and TSTPLong are the same record).
using LoadedRecord = std::variant<std::monostate, TSTPDouble, TSTPWord, TSTPLong, TSCA>;

// How the viewer scales an image of the entry's kind: its axis texts and
// height factor.
enum class ViewerScaling {
  Texts,   // amplitude texts shown as read, height factor 10
  Metres,  // amplitude texts are metres (AFM): unit texts, true aspect ratio
};

// What the user is told about an input format. The rows of its extensions
// share one.
struct FormatDescription {
  std::string_view name;       // e.g. "SCALA count image"
  std::string_view samples;    // what its image holds, e.g. "photon counts"
  std::string_view companion;  // extension of the parameter file read with it, or empty
};

struct ReaderEntry {
  std::string_view extension;  // lower case, with the "."
  DataKind kind;
  // Reads `fileName` into `record`. Returns false when the reader could not
  // read the file at all; throws an error naming the file for bad contents.
  bool (*load)(const std::string& fileName, const LoadHooks& hooks, LoadedRecord& record);
  const FormatDescription* format;
  ViewerScaling viewer = ViewerScaling::Texts;
};

std::span<const ReaderEntry> ReaderTable();

// The entry for a lower-case extension, or nullptr.
const ReaderEntry* FindReader(std::string_view extension);

}  // namespace rastelo
