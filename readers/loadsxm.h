#pragma once
// Nanonis scan files (".sxm"): an ASCII header of ":TAG:" lines each
// followed by its value lines, ending with ":SCANIT_END:", then the bytes
// 0x1A 0x04 and the samples as 32-bit floats, one image after the other in
// the order ":DATA_INFO:" lists the channels, a channel of direction "both"
// as its forward image followed by its backward image.
//
// Written from the Nanonis file format description. What it leaves open,
// and the choices made:
// - Rows are stored in the order they were scanned: ":SCAN_DIR:" "up"
//   scans from the bottom, so the first row stored is the bottom row (row
//   1), "down" from the top, so it is the top row.
// - The backward image's rows are stored as scanned, from right to left;
//   they are turned so that column 1 is the left edge, as in the forward
//   image.
// - ":SCAN_OFFSET:" is the centre of the frame; a channel's offsets are
//   those of its lower left corner (centre less half the range). The
//   ":SCAN_ANGLE:" rotation is given as metadata; the image is not rotated.
// - ":SCANIT_TYPE:" "FLOAT MSBFIRST" (big-endian, what the instruments
//   write) and "FLOAT LSBFIRST" are read; other sample types are refused.
// - Both ":SCAN_PIXELS:" and the older ":SCAN_PIXEL:" give the size.
// - Read again: the oldest public description (version 1) calls "FLOAT
//   LSBFIRST" the usual type, later files are MSBFIRST; both are read, by
//   the tag rather than by a guess. The ":DATA_INFO:" columns
//   "Calibration" and "Offset" state how the controller made physical
//   values of its volts; the samples are stored in the unit column's unit
//   already, so neither is applied (they stay metadata). A scan stopped
//   early has its missing rows as NaN: they are holes, as every
//   non-finite sample is.

#include <string>

#include "readers/format.h"
#include "readers/imagechannels.h"

namespace rastelo {

// Every image of the file (or only the first), titled "NAME (forward)" or
// "NAME (backward)", with every header tag as metadata. Throws an error
// naming the file when it cannot be opened or is not a readable scan.
ChannelFile LoadNanonisScan(const std::string& fileName, ChannelChoice choice = ChannelChoice::All);

extern const FormatDeclaration kNanonisScanFormat;

}  // namespace rastelo
