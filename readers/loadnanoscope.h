#pragma once
// Bruker (Veeco, Digital Instruments) Nanoscope files (".spm", ".000" to
// ".999"): a text header of "\Key: value" lines in "\*Section" lists, up to
// "\*File list end", padded to the header length the "\*File list" gives
// ("\Data length"); then the images, each where its image list
// ("\*Ciao image list", or "\*AFM image list" and the like in older files)
// says ("\Data offset", "\Bytes/pixel" 2 or 4, "\Samps/line", "\Number of
// lines"), little-endian signed integers, the bottom row first.
//
// Written from the public descriptions of the Nanoscope header (the
// Command Reference Manual's "Data File Format" as quoted by users, and
// the descriptions of the version 3, 4.2 and 4.3 headers). What they leave
// open, and the choices made:
// - The scale. An image's "\@2:Z scale: V [SOFT] (HARD V/LSB) VALUE V"
//   line gives a hard scale and a hard value; the descriptions differ on
//   which converts the stored samples. The manual's rule is taken: the
//   samples use the whole range of their width, so one step is VALUE /
//   2^16 (2^32 for 4-byte samples) volts, times the soft scale: the value
//   of the "\@Sens. SOFT: V S nm/V" line (any unit over V). Gwyddion reads
//   16-bit files by the same rule. Without a sensitivity line the values
//   stay in volts. A plain "\Z scale: VALUE UNIT" line of older headers is
//   taken as the range of the whole sample width in that unit.
// - The unit of a channel is the sensitivity's unit over volts ("nm/V":
//   heights in metres; "nA/V": currents in amperes; "deg/V": degrees).
// - "\Scan Size: X Y UNIT" gives the extents ("~m" is micrometres); a size
//   of one number is the fast axis, the slow one following the pixel
//   counts. The first image section's size is used where an image list
//   gives none.
// - Version 2 headers ("Data_File_Type") and force files are not read.
// - Read again for the rule of the scale: the public threads of users and
//   of Gwyddion's maintainers say plainly that two rules are in use, the
//   manual's above and a newer one built on the hard scale "(S V/LSB)".
//   For a 4-byte file quoted publicly ("(0.0000000000370204 V/LSB)
//   0.159002 V") the hard scale is VALUE / 2^32, so both agree; for 16-bit
//   files of version 5 ("(0.006713765 V/LSB) 202.2 V") they differ by a
//   factor of 2.2, and the manual's rule gives what the vendor's own ASCII
//   export gives. The manual's rule stays; a real file of each version
//   with its export would settle it.
// - "\Frame direction" (Up, Down), "\Line Direction" (Trace, Retrace) and
//   "\@2:Z offset" are kept as metadata and not used: images are taken as
//   stored, bottom row first and each row from the left, with no zero of
//   their heights. No description says whether a "Down" frame is stored
//   top row first.
//
// Each image is titled by the quoted name of its "Image Data" line
// ("Height Sensor"), or the name in brackets.

#include <string>

#include "readers/format.h"
#include "readers/imagechannels.h"

namespace rastelo {

// Every image of the file (or only the first) with every header line as
// metadata under "Section/Key" (a repeated section numbered from its second:
// "Ciao image list 2/Data offset"). Throws an error naming the file when it
// cannot be opened or is not a readable Nanoscope image file.
ChannelFile LoadNanoscope(const std::string& fileName, ChannelChoice choice = ChannelChoice::All);

extern const FormatDeclaration kNanoscopeFormat;

}  // namespace rastelo
