#pragma once
// The one table that says which reader reads which extension: a row for
// each extension of each format declared (readers/format.h), in the order
// of Formats(). The conversion run and the viewer both look files up here,
// and the command line's help lists the formats from it.

#include <span>
#include <string>
#include <string_view>

#include "readers/format.h"
#include "readers/reader.h"

namespace rastelo {

// One extension of a format; the kind, reader and scaling are its format's.
struct ReaderEntry {
  // Lower case, with the "."; kNumberedGlob for the numbered endings' row.
  std::string_view extension;
  DataKind kind;
  Reader read;  // the contract of readers/reader.h
  const FormatDeclaration* format;
  ViewerScaling viewer = ViewerScaling::Texts;
  // Its records carry the photons' arrival times: the reader feeds
  // LoadHooks::photons (lifetime images).
  bool photons = false;
  // The row of the numbered endings of its format (numberedStart): it
  // takes a file by its ending and its start together (FindReaderOf).
  bool numbered = false;
};

// The row's endings as the help writes them: its extension, or
// kNumberedText.
std::string_view EndingText(const ReaderEntry& entry);

std::span<const ReaderEntry> ReaderTable();

// The entry for a lower-case extension, or nullptr; numbered endings are
// in none (their row wants the file's start too: FindReaderOf).
const ReaderEntry* FindReader(std::string_view extension);
// The entry that reads a file: that of its extension, or for a numbered
// ending the numbered row whose start text the file begins with; nullptr
// when there is none (or the file of a numbered ending cannot be opened).
const ReaderEntry* FindReaderOf(const std::string& file);
// The entry of an ending for naming outputs, the file's start unread: a
// numbered ending gives the first numbered row.
const ReaderEntry* FindReaderByEnding(std::string_view extension);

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
