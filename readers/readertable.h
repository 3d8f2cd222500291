#pragma once
// The one table that says which reader reads which extension, what kind of
// data it delivers, and how the format is described to the user. The
// conversion run and the viewer both look files up here, and the command
// line's help lists the formats from it.

#include <span>
#include <string>
#include <string_view>

#include "readers/reader.h"

namespace rastelo {

// The data kind of an entry decides the writer and the output name.
enum class DataKind { None, Double, Long, Word, Stp };
std::string_view DataKindName(DataKind kind);  // "none", "double", ...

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
  Reader read;  // the contract of readers/reader.h
  const FormatDescription* format;
  ViewerScaling viewer = ViewerScaling::Texts;
  // Its records carry the photons' arrival times: the reader feeds
  // LoadHooks::photons (lifetime images).
  bool photons = false;
};

std::span<const ReaderEntry> ReaderTable();

// The entry for a lower-case extension, or nullptr.
const ReaderEntry* FindReader(std::string_view extension);

// The file's extension is in no row of the table.
struct UnknownFileType : Error {
  UnknownFileType();  // "not a file type Rastelo reads"
};

// The one way from a path to a record: the row of the path's extension reads
// it (ReadWith), and the result names the row. Throws UnknownFileType when no
// row has the extension, and whatever the reader throws (CannotRead when it
// could not read the file at all).
ReadResult ReadByExtension(const ReadRequest& request);
// The same with a row the caller has found already.
ReadResult ReadWith(const ReaderEntry& reader, const ReadRequest& request);

// Whether a lower-case extension is that of a parameter file read with the
// images of some format (".par", ".sca"): such a file is no image itself.
bool IsParameterFileExtension(std::string_view extension);

}  // namespace rastelo
