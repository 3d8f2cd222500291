#pragma once
// The header chain of a PT3 file: five fixed headers (TTxtHdr, TBinHdr,
// TBoardHdr, T_TTTRHdr and the imaging header T_Special), and what the
// record phase derives from them.

#include <cstdint>
#include <optional>
#include <string>

#include "heightmap/record.h"

#include "heightmap/inputfile.h"
#include "readers/pt3layout.h"

namespace rastelo::pt3 {

// The header fields the reader uses.
struct Pt3Header {
  float resolution = 0;  // ns per arrival-time bin
  std::int32_t cntRate0 = 0;
  std::uint32_t records = 0;
  std::int32_t dimensions = 0;
  std::int32_t acceleration = 0;
  std::int32_t pattern = 0;
  std::int32_t pixX = 0;
  std::int32_t pixY = 0;
  float pixResol = 0;  // micrometres
  float tStartTo = 0;
  float tStopTo = 0;
};

// The header chain, read header by header as the instrument software does.
// Nullopt when the file is not a PicoHarp 300 T3 file with an imaging header;
// then `whyNot`, if given, names the header field and its value.
std::optional<Pt3Header> ReadHeaders(InputFile& file, std::string* whyNot = nullptr);

// The header chain that ReadHeaders reads back as `header`: a PicoHarp 300
// file, format 2.0, in T3 mode with an imaging header. The fields the reader
// does not use are 0, for writers of sample files to fill in.
HeaderChain WriteHeaders(const Pt3Header& header);

// What every scan line of the file shares.
struct ScanGeometry {
  long double syncPeriod = 0;  // ns
  float resolution = 0;        // ns per arrival-time bin
  float tStartTo = 0;
  float tStopTo = 0;
  std::int64_t pixX = 0;
  std::int64_t pixY = 0;
  std::int64_t pixXReal = 0;      // pixels per full line, both acceleration zones included
  std::int64_t columnOffset = 0;  // pixels of one acceleration zone
  bool mirrorEvenLines = false;   // bidirectional scan: even lines run backwards
};

// The largest photon count images (PT3 and PTU). A count image of 2^26
// pixels (8192 x 8192) already takes 256 MiB; scanning acquisitions stay far
// below that, so a larger image comes from a damaged header, and accepting it
// would only let a few bytes of header demand gigabytes of memory. Scanners
// write lines of a few thousand pixels; bounding a line keeps a header of one
// line (one marker record) from asking for the whole 2^26.
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 26;
inline constexpr std::int32_t kMaxPixX = 65536;

// The geometry of a header, or nullopt when its values leave nothing
// sensible to compute: no sync rate, no pixels, an empty or undefined active
// window, a line without pixels, more pixels than any scan has, or more lines
// than event records (each line ends with a marker record). Then `whyNot`,
// if given, names the field out of range and its value.
std::optional<ScanGeometry> Geometry(const Pt3Header& header, std::string* whyNot = nullptr);

// PixX (or PixY) x PixResol in nanometres, rounded half to even, e.g.
// "12800 nm".
std::string AmplitudeText(std::int32_t pixels, float pixResol);

// The extremes and the range text of a photon count image (PT3 and PTU):
// counts above the largest 32-bit sample (possible only in files of more
// than 2^31 records) are kept at that largest value.
void SetCountExtremes(TSTPLong& image);

}  // namespace rastelo::pt3
