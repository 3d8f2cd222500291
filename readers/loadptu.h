#pragma once
// PicoQuant unified time-tagged files (".ptu") of scanning acquisitions,
// decoded into a photon-count image as PT3 files are (readers/ptulayout.h
// for the layout).
//
// Written from PicoQuant's public description of the PTU format and its
// image tags. What it leaves open, and the choices made:
// - The image tags ImgHdr_LineStart, ImgHdr_LineStop and ImgHdr_Frame give
//   marker numbers counted from 1: marker n is bit n - 1 of a marker
//   record. A record with several marker bits ends the line first, then
//   starts a frame, then a line.
// - A photon between a line's start and stop markers is binned by its sync
//   count (its macro time) into one of ImgHdr_PixX columns of equal
//   duration; photons outside a line are not counted. The first line after
//   a frame marker (or the file's start) is the top row; lines past
//   ImgHdr_PixY in a frame are dropped; the frames are summed.
// - ImgHdr_BiDirect: every second line of a frame runs from the right.
//   ImgHdr_SinCorrection is given as metadata and not applied.
// - The lateral extents are ImgHdr_PixX (PixY) x ImgHdr_PixResol
//   micrometres, in nanometres as for PT3; without ImgHdr_PixResol they are
//   the pixel counts in arbitrary units.
// - A file without the image tags (point measurements, T2 mode) cannot be
//   read: CannotRead says so.
//
// The records are read in blocks; a line's photons are kept until its stop
// marker (up to a bound, beyond which the line's records are read a second
// time), so memory does not grow with the records.

#include <string>

#include "heightmap/record.h"
#include "readers/format.h"
#include "readers/reader.h"

namespace rastelo {

// The count image and every header tag (as fields when asked for). Throws
// CannotRead for a file that is not an imaging T3 PTU file of a known
// device, an Error naming the file for a damaged one.
ReadResult ReadPTU(const ReadRequest& request);

extern const FormatDeclaration kPtuFormat;

}  // namespace rastelo
