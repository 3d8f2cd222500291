#pragma once
// WSxM images of the topography family (".top", and the channel files WSxM
// writes in the same layout: ".ch1", ".ch2", ".cur"): the text header of the
// STP files (heightmap/stplayout.h: bracketed sections of "Key: value" lines
// up to "[Header end]"), then the samples, little-endian, row 1 (the bottom)
// first and each row from its last column to its first.
//
// Written from Nanotec's public description of the WSxM file structure.
// What it leaves open, and the choices made:
// - The data type: "short" (and "integer", as our STP writer says) are
//   signed 16-bit samples, "float" and "double" 4- and 8-byte floats; a
//   header without "Image Data Type" (older WSxM) holds shorts.
// - The scale: WSxM states the Z amplitude as the height range of the
//   image; the samples are scaled so that their range (maximum minus
//   minimum of the samples as read) equals it, for every data type, as
//   Gwyddion reads these files. The [Miscellaneous] "Maximum" and
//   "Minimum" lines are kept as metadata, not used. A flat image has no
//   range to scale: its heights are 0.
// - Kept as read: "short" heights (a Z amplitude that is a positive
//   length) are given by the format's reader (the conversion, the viewer,
//   Python's read) as the file's 16-bit samples with their step, the Z
//   amplitude over the samples' range, as SCALA topography is; the
//   channels (Python's read_all) give them as heights in metres, the
//   same heights to the bit. The format declares the word kind of these
//   usual files; a file of floats or of another signal still gives a
//   record of doubles (the outputs' names and the levelling are the same
//   for both kinds).
// - Units: a Z amplitude in a length unit gives heights in metres; any
//   other unit ("nA", "V") gives values in that SI base unit; one that is
//   no unit ("a.u.") gives the scaled values without a unit.
// - Read again: Nanotec's page names a second, older layout (WSxM 1.x: a
//   binary header of 512 bytes, then 2-byte samples), which is not read: it
//   has no "WSxM" first line and is refused as not of the kind. The text
//   layouts' description ("rows in ascending order of Y, columns in
//   descending order of X") confirms the row order above. "X starting
//   offset" and "Y starting offset" ([General Info]) are kept as
//   metadata; the channel's offsets stay 0, as nothing that writes or
//   shows an image uses them yet.

#include <string>
#include <string_view>

#include "readers/format.h"
#include "readers/imagechannels.h"

namespace rastelo {

inline constexpr std::string_view kWsxmImageExtensions[] = {".top", ".ch1", ".ch2", ".cur"};

// Reads the one image of a WSxM file (whatever the choice) as values in its
// unit, with every header line as metadata
// under "Section/Key". Throws an error naming the file when it cannot be
// opened or is not a readable WSxM image.
ChannelFile LoadWsxmImage(const std::string& fileName, ChannelChoice choice = ChannelChoice::All);

extern const FormatDeclaration kWsxmImageFormat;

}  // namespace rastelo
