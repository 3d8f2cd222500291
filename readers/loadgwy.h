#pragma once
// Gwyddion's native files (".gwy"), by the layout of heightmap/gwylayout.h:
// every image channel "/N/data" of the top container (a GwyDataField) with
// its extents, offsets, units, title ("/N/data/title") and metadata
// ("/N/meta").
//
// Written from Gwyddion's user guide ("Format of Gwyddion Files"). What it
// leaves open, and the choices made:
// - The channels are taken in the order of their numbers N; "the first
//   channel" of a conversion is the one of the smallest N.
// - A unit string with a prefix ("nm", which the guide's files do not
//   hold but other writers may) is scaled to the base unit.
// - Components the reader does not use (masks, presentations, graphs,
//   spectra, volume data, selections) are passed over by their sizes.
// - The metadata are the strings of each channel's "/N/meta" container,
//   under "/N/meta/KEY", and the string components of the top container
//   under their own names.
//
// - Read again: the guide describes the generic container layer apart
//   from Gwyddion's conventions on it; only "GWYP" files (Gwyddion 2) are
//   read, and a file whose top object is no GwyContainer is refused.
//
// Every size is checked against the bytes left in its object (and the
// file) before anything is allocated; nesting is bounded.

#include <string>

#include "readers/format.h"
#include "readers/imagechannels.h"

namespace rastelo {

// Every channel of the file (or only the first). Throws an error naming
// the file when it cannot be opened or is not a readable GWY file.
ChannelFile LoadGwyddion(const std::string& fileName, ChannelChoice choice = ChannelChoice::All);

extern const FormatDeclaration kGwyddionFormat;

}  // namespace rastelo
