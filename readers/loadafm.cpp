#include "readers/loadafm.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "heightmap/errors.h"
#include "heightmap/inputfile.h"
#include "heightmap/numbers.h"

namespace rastelo {

namespace {

// Header and sample lines are short; the cap keeps a binary file taken for
// an AFM image from being gathered into one huge line.
constexpr std::size_t kMaxLineLength = std::size_t{1} << 16;

// The header: two free lines, the columns and rows after a ":", then the X,
// Y and Z extents in metres, each between a ":" and the unit letter "m".
constexpr int kHeaderLines = 7;

// 1-based position of the last `c` in `text`, 0 when there is none.
std::size_t LastPosition(std::string_view text, char c) {
  const auto found = text.rfind(c);
  return found == std::string_view::npos ? 0 : found + 1;
}

// "Columns: 256": the integer after the last ":".
std::int32_t ImageSize(std::string_view line) {
  return StrToInt(line.substr(LastPosition(line, ':')));
}

// "X Range: 1.5E-5 m": the text strictly between the last ":" and the last
// "m", blanks included; empty when the "m" does not follow the ":".
std::string Extent(std::string_view line) {
  const std::size_t colon = LastPosition(line, ':');
  const std::size_t unit = LastPosition(line, 'm');
  if (unit <= colon + 1) return {};
  return std::string(line.substr(colon, unit - colon - 1));
}

// An extent that is a number must be a finite length also in single
// precision, the precision its unit text is made in: "1e999" (or 1e39) is no
// more a real scan range than a negative image size.
void CheckExtent(const InputFile& file, std::string_view axis, const std::string& extent) {
  const std::optional<double> metres = ParseFloat(extent);
  if (metres && !std::isfinite(static_cast<float>(*metres)))
    ThrowFileError(file.Name(), "the " + std::string(axis) + " range " + QuotedFileText(extent) +
                                    " is not a finite size");
}

// Every sample needs a digit and a line end (the very last may lack it),
// every row but the last a separator line end: a file shorter than that
// cannot hold the image, and the check keeps a forged header from causing a
// huge allocation.
void CheckSize(const InputFile& file, std::uint64_t headerBytes, std::int32_t columns,
               std::int32_t rows) {
  if (columns <= 0 || rows <= 0)
    ThrowFileError(file.Name(), "the image size " + std::to_string(columns) + " x " +
                                    std::to_string(rows) + " is not positive");
  const std::uint64_t needed = std::uint64_t(columns) * std::uint64_t(rows) * 2 - 1 + (rows - 1);
  const std::uint64_t remaining = file.Size() > headerBytes ? file.Size() - headerBytes : 0;
  if (remaining < needed)
    ThrowFileError(file.Name(), "the file is too short for " + std::to_string(columns) + " x " +
                                    std::to_string(rows) + " samples");
}

// A sample line as written by the instruments ("-1.234560E-08", perhaps
// with blanks or a CR around it) goes straight to from_chars; anything
// unusual takes the full parser, which also words the error.
double Sample(std::string_view line) {
  const char* begin = line.data();
  const char* end = begin + line.size();
  while (begin < end && *begin == ' ') ++begin;
  const char* digits = begin < end && *begin == '-' ? begin + 1 : begin;
  if (digits < end && ((*digits >= '0' && *digits <= '9') || *digits == '.')) {
    double value;
    auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (error == std::errc()) {
      while (stop < end && static_cast<unsigned char>(*stop) <= ' ') ++stop;
      if (stop == end) return value;
    }
  }
  return StrToFloat(line);
}

void ReadSamples(LineReader& lines, const std::string& fileName, TAFM& record) {
  // Every image has at least one sample, so these become true extremes.
  double min = HUGE_VAL;
  double max = -HUGE_VAL;
  for (std::int32_t y = 1; y <= record.SizeY; ++y) {
    double* row = record.Row(y);
    for (std::int32_t x = 0; x < record.SizeX; ++x) {
      const auto line = lines.Next();
      if (!line)
        ThrowFileError(fileName, "the file ends before the sample of row " + std::to_string(y) +
                                     ", column " + std::to_string(x + 1));
      const double value = Sample(*line);
      min = std::min(min, value);
      max = std::max(max, value);
      row[x] = value;
    }
    // Each row ends with a separator line whose text does not matter; the
    // last one may be missing.
    lines.Next();
  }
  record.Min = min;
  record.Max = max;
}

}  // namespace

void Load_AFM(const std::string& FileName, TAFM& T) {
  InputFile file(FileName);
  LineReader lines(file, kMaxLineLength);
  std::string header[kHeaderLines];
  for (int i = 0; i < kHeaderLines; ++i) {
    const auto line = lines.Next();
    if (!line)
      ThrowFileError(FileName, "the file ends before header line " + std::to_string(i + 1));
    header[i] = *line;
  }

  // Filled aside and handed over only once complete, so that a failure never
  // leaves T with sizes its samples do not match.
  TAFM record;
  const std::int32_t columns = ImageSize(header[2]);
  const std::int32_t rows = ImageSize(header[3]);
  CheckSize(file, lines.Offset(), columns, rows);
  record.XWert = Extent(header[4]);
  record.YWert = Extent(header[5]);
  record.ZWert = Extent(header[6]);
  CheckExtent(file, "X", record.XWert);
  CheckExtent(file, "Y", record.YWert);
  CheckExtent(file, "Z", record.ZWert);
  record.Resize(columns, rows);
  ReadSamples(lines, FileName, record);
  T = std::move(record);
}

}  // namespace rastelo
