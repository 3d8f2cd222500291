/*
 * Reads the fixed headers at the start of a PT3 file, writes such headers, and turns their raw
 * values into the geometry that the scan lines share. ReadHeaders decides whether the file is of
 * the accepted kind and copies the fields as they stand; the result then goes to Geometry, which
 * does the range checks. Both refuse with nullopt and a text naming the field. The remaining
 * functions serve the finished image: its size as text, and its extremes once the counts are
 * complete.
 */
#include "readers/pt3header.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

#include "heightmap/errors.h"
#include "heightmap/findeinheit.h"

namespace rastelo::pt3 {

namespace {

constexpr std::int32_t kMeasModeT3 = 3;

// Pixels per full line, acceleration zones included: at least one, and at
// most 2^31, which keeps the bin numbers of a line far inside the range that
// the binning computes exactly.
constexpr std::int64_t kMaxPixXReal = std::int64_t{1} << 31;

// The cast matters where char is signed: bytes from 0x80 up would be negative there and count as
// blank. NUL is included, so zero padding of a fixed-size text field is trimmed as well.
bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  return TrimRight(text);
}

// Reads the header chain up to `end`; false when the file ends before.
bool ReadHeaderPart(InputFile& file, HeaderChain& bytes, std::size_t end) {
  // The file position doubles as the index into the chain, so reading must begin at the start of
  // the file and go on without seeking. For TBinHdr, for instance, begin is 328 and end 536, which
  // makes 208 bytes.
  const std::size_t begin = file.Position();
  return file.ReadSome(bytes.data() + begin, end - begin) == end - begin;
}

// A header value as a message shows it.
template <typename T>
std::string Number(T value) {
  // %g drops trailing zeros (0.5, not 0.500000) and also prints "nan" and "inf", which Geometry
  // needs for its message about values that are not finite.
  if constexpr (std::is_floating_point_v<T>) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
  } else {
    return std::to_string(value);
  }
}

}  // namespace

// Each identifying field is checked as soon as its header is in, before more is read. A short file
// of another kind is therefore reported by its wrong Ident, provided the 328 bytes of TTxtHdr are
// there. `whyNot` is left untouched on success.
std::optional<Pt3Header> ReadHeaders(InputFile& file, std::string* whyNot) {
  HeaderChain bytes{};
  const unsigned char* chain = bytes.data();
  auto no = [&](std::string reason) -> std::optional<Pt3Header> {
    if (whyNot) *whyNot = std::move(reason);
    return std::nullopt;
  };
  auto isNot = [](auto field, auto value, std::string_view wanted) {
    return std::string(field.name) + " " + value + " is not " + std::string(wanted);
  };
  const char* const ended = "the file ends inside the PT3 headers";
  if (!ReadHeaderPart(file, bytes, TTxtHdr::kEnd)) return no(ended);
  const std::string_view ident = Trim(GetText(chain, TTxtHdr::Ident));
  if (ident != "PicoHarp 300")
    return no(isNot(TTxtHdr::Ident, QuotedFileText(ident), "\"PicoHarp 300\""));
  // Trimmed at the right end alone: "2.0" followed by blanks or NULs passes, " 2.0" does not.
  const std::string_view version = TrimRight(GetText(chain, TTxtHdr::FormatVersion));
  if (version != "2.0")
    return no(isNot(TTxtHdr::FormatVersion, QuotedFileText(version), "\"2.0\""));
  if (!ReadHeaderPart(file, bytes, TBinHdr::kEnd)) return no(ended);
  if (const auto mode = Get(chain, TBinHdr::MeasMode); mode != kMeasModeT3)
    return no(isNot(TBinHdr::MeasMode, std::to_string(mode), "3 (T3 mode)"));
  // Each header is read in one piece, as the instrument software does.
  if (!ReadHeaderPart(file, bytes, TBoardHdr::kEnd) ||
      !ReadHeaderPart(file, bytes, T_TTTRHdr::kEnd) ||
      !ReadHeaderPart(file, bytes, T_Special::kEnd))
    return no(ended);
  if (const auto imaging = Get(chain, T_Special::Ident); imaging != 1)
    return no(isNot(T_Special::Ident, std::to_string(imaging), "1 (an imaging header)"));

  // Nothing is range-checked here, so zero, negative or NaN values can be in the result; it must
  // pass Geometry before anything is computed from it.
  Pt3Header header;
  header.resolution = Get(chain, TBoardHdr::Resolution);
  header.cntRate0 = Get(chain, T_TTTRHdr::CntRate0);
  header.records = Get(chain, T_TTTRHdr::Records);
  header.dimensions = Get(chain, T_Special::Dimensions);
  header.acceleration = Get(chain, T_Special::Acceleration);
  header.pattern = Get(chain, T_Special::Pattern);
  header.pixX = Get(chain, T_Special::PixX);
  header.pixY = Get(chain, T_Special::PixY);
  header.pixResol = Get(chain, T_Special::PixResol);
  header.tStartTo = Get(chain, T_Special::TStartTo);
  header.tStopTo = Get(chain, T_Special::TStopTo);
  return header;
}

HeaderChain WriteHeaders(const Pt3Header& header) {
  // Starting from zeros also pads the texts: PutText leaves the rest of a field alone, and
  // ReadHeaders trims the NULs after "PicoHarp 300" and "2.0".
  HeaderChain bytes{};
  unsigned char* chain = bytes.data();
  PutText(chain, TTxtHdr::Ident, "PicoHarp 300");
  PutText(chain, TTxtHdr::FormatVersion, "2.0");
  Put(chain, TBinHdr::BitsPerRecord, 32);
  Put(chain, TBinHdr::MeasMode, kMeasModeT3);
  Put(chain, TBinHdr::SubMode, 3);  // imaging
  Put(chain, TBoardHdr::Resolution, header.resolution);
  Put(chain, T_TTTRHdr::CntRate0, header.cntRate0);
  Put(chain, T_TTTRHdr::Records, header.records);
  // The size counts 32-bit words: (788 - 728) / 4 = 15.
  Put(chain, T_TTTRHdr::ImgHdrSize,
      static_cast<std::int32_t>((T_Special::kEnd - T_TTTRHdr::kEnd) / 4));
  Put(chain, T_Special::Dimensions, header.dimensions);
  Put(chain, T_Special::Ident, 1);
  Put(chain, T_Special::Acceleration, header.acceleration);
  Put(chain, T_Special::Pattern, header.pattern);
  Put(chain, T_Special::PixX, header.pixX);
  Put(chain, T_Special::PixY, header.pixY);
  Put(chain, T_Special::PixResol, header.pixResol);
  Put(chain, T_Special::TStartTo, header.tStartTo);
  Put(chain, T_Special::TStopTo, header.tStopTo);
  return bytes;
}

// The order of the checks counts: each may rely on those before it, and the first that fails gives
// the reason.
std::optional<ScanGeometry> Geometry(const Pt3Header& header, std::string* whyNot) {
  auto no = [&](std::string reason) -> std::optional<ScanGeometry> {
    if (whyNot) *whyNot = std::move(reason);
    return std::nullopt;
  };
  auto outOfRange = [](std::string_view field, auto value, std::string_view range) {
    return std::string(field) + " " + Number(value) + " is out of range (" + std::string(range) +
           ")";
  };
  // The rate is a divisor below, so zero has to be refused here.
  if (header.cntRate0 <= 0)
    return no(outOfRange(T_TTTRHdr::CntRate0.name, header.cntRate0, "must be positive"));
  if (header.pixX < 1)
    return no(outOfRange(T_Special::PixX.name, header.pixX, "must be at least 1"));
  if (header.pixX > kMaxPixX)
    return no(outOfRange(T_Special::PixX.name, header.pixX,
                         "at most " + Number(kMaxPixX) + " pixels per line"));
  if (header.pixY < 1)
    return no(outOfRange(T_Special::PixY.name, header.pixY, "must be at least 1"));
  // Widened before multiplying: PixX may be 65536 and PixY close to 2^31 at this point, far beyond
  // 32 bits.
  if (std::int64_t{header.pixX} * header.pixY > kMaxPixels)
    return no("PixX x PixY " + Number(header.pixX) + " x " + Number(header.pixY) +
              " is out of range (at most 2^26 pixels)");
  // Every scan line ends with a marker record, so a file cannot hold more
  // lines than event records; a header that says otherwise would only let a
  // few bytes demand a large image.
  if (std::uint64_t(header.pixY) > header.records)
    return no(outOfRange(T_Special::PixY.name, header.pixY,
                         "at most " + std::string(T_TTTRHdr::Records.name) + " " +
                             Number(header.records) + ": each line ends with a marker record"));
  const std::pair<std::string_view, float> times[] = {
      {TBoardHdr::Resolution.name, header.resolution},
      {T_Special::PixResol.name, header.pixResol},
      {T_Special::TStartTo.name, header.tStartTo},
      {T_Special::TStopTo.name, header.tStopTo}};
  // This has to precede the window test, since an infinite TStopTo would pass as greater than any
  // finite TStartTo.
  for (const auto& [field, value] : times)
    if (!std::isfinite(value)) return no(outOfRange(field, value, "must be a finite number"));
  if (!(header.tStopTo > header.tStartTo))
    return no(outOfRange(T_Special::TStopTo.name, header.tStopTo,
                         "must be greater than TStartTo " + Number(header.tStartTo)));

  ScanGeometry geometry;
  // Nanoseconds per sync pulse: a rate of 80000000 per second gives 12.5.
  geometry.syncPeriod = 1e9L / static_cast<long double>(header.cntRate0);
  geometry.resolution = header.resolution;
  geometry.tStartTo = header.tStartTo;
  geometry.tStopTo = header.tStopTo;
  geometry.pixX = header.pixX;
  geometry.pixY = header.pixY;
  // |Acceleration| < 2^31 and PixX <= 2^26 keep both products far inside
  // the 64-bit range, so the truncations are defined.
  const long double zone = static_cast<long double>(header.acceleration) / 100 * header.pixX;
  // The doubled zone is truncated once, not each zone by itself. With PixX 256 and Acceleration 10
  // the zone is 25.6 pixels: the full line has 256 + 51 = 307 pixels, while the offset is 25.
  geometry.pixXReal = header.pixX + static_cast<std::int64_t>(zone * 2);
  geometry.columnOffset = static_cast<std::int64_t>(zone);
  // A negative Acceleration shortens the line: -50 with PixX 256 gives 256 - 256 = 0 pixels and is
  // refused. Large positive values run into the upper limit.
  if (geometry.pixXReal < 1 || geometry.pixXReal > kMaxPixXReal)
    return no(outOfRange(T_Special::Acceleration.name, header.acceleration,
                         "leaves " + Number(geometry.pixXReal) + " pixels per line"));
  // A nonzero Pattern has no effect unless Dimensions is 3.
  geometry.mirrorEvenLines = header.pattern != 0 && header.dimensions == 3;
  return geometry;
}

// The product of a 26-bit integer, a float and 1000 is exact in extended
// precision, so the halves are real halves.
std::string AmplitudeText(std::int32_t pixels, float pixResol) {
  // nearbyint follows the current rounding mode; the default one takes halves to even, so 2.5
  // becomes 2 and 3.5 becomes 4.
  long double nanometres = std::nearbyint(static_cast<long double>(pixels) * pixResol * 1000);
  // Negative zero compares equal to 0, so the assignment replaces it with positive zero.
  if (nanometres == 0) nanometres = 0;  // no "-0"
  char text[96];
  std::snprintf(text, sizeof text, "%.0Lf nm", nanometres);
  return text;
}

// The image must hold at least one sample, because the results of the search are dereferenced.
// Clamping comes first: a count of 2^31 has the bit pattern of a negative sample and would
// otherwise be taken for the minimum; it becomes 2147483647.
void SetCountExtremes(TSTPLong& image) {
  for (std::int32_t& sample : image.Data)
    sample = static_cast<std::int32_t>(std::min<std::uint32_t>(
        static_cast<std::uint32_t>(sample), std::numeric_limits<std::int32_t>::max()));
  const auto [min, max] = std::minmax_element(image.Data.begin(), image.Data.end());
  image.Min = *min;
  image.Max = *max;
  image.ZWert = RawRangeText(std::int64_t{image.Max} - image.Min);
}

}  // namespace rastelo::pt3
