#include "readers/loadafm.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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

// Every sample needs a digit and a byte that ends its number (its line end,
// or for the very last a blank), every row but the last a separator line
// end: a file shorter than that cannot hold the image, and the check keeps a
// forged header from causing a huge allocation.
void CheckSize(const InputFile& file, std::uint64_t headerBytes, std::int32_t columns,
               std::int32_t rows) {
  if (columns <= 0 || rows <= 0)
    ThrowFileError(file.Name(), "the image size " + std::to_string(columns) + " x " +
                                    std::to_string(rows) + " is not positive");
  const std::uint64_t needed = std::uint64_t(columns) * std::uint64_t(rows) * 2 + (rows - 1);
  const std::uint64_t remaining = file.Size() > headerBytes ? file.Size() - headerBytes : 0;
  if (remaining < needed)
    ThrowFileError(file.Name(), "the file is too short for " + std::to_string(columns) + " x " +
                                    std::to_string(rows) + " samples");
}

bool IsLineEnd(char c) {
  return c == '\n' || c == '\r';
}

// The sample lines after the header, read in large blocks and parsed where
// they lie: splitting the lines and parsing the numbers is one pass over the
// bytes, with no copy of a line. Lines end as LineReader's do (CR LF, LF or
// CR; the last one may lack its end). A line as the instruments write it
// ("-1.234560E-08", perhaps with blanks before it) goes straight to
// from_chars, so the values are those of a line-by-line reading.
class SampleLines {
 public:
  SampleLines(InputFile& file, std::uint64_t offset)
      : file_(file), buffer_(std::make_unique_for_overwrite<char[]>(kCapacity)) {
    file_.Seek(offset);
  }

  // The next line as a sample, or nullopt at the end of the file.
  std::optional<double> NextSample() {
    if (position_ >= complete_ && !Refill()) return std::nullopt;
    const char* const limit = buffer_.get() + complete_;
    const char* begin = buffer_.get() + position_;
    while (begin < limit && *begin == ' ') ++begin;
    const char* digits = begin < limit && *begin == '-' ? begin + 1 : begin;
    if (digits < limit && (static_cast<unsigned>(*digits - '0') < 10 || *digits == '.')) {
      double value;
      auto [stop, error] = std::from_chars(begin, limit, value, std::chars_format::general);
      // The common line end first: LF or CR LF right after the number.
      if (error == std::errc() && stop < limit) {
        if (*stop == '\n') {
          position_ = static_cast<std::size_t>(stop + 1 - buffer_.get());
          return value;
        }
        if (*stop == '\r' && stop + 1 < limit && stop[1] == '\n') {
          position_ = static_cast<std::size_t>(stop + 2 - buffer_.get());
          return value;
        }
      }
      if (error == std::errc()) {
        while (stop < limit && static_cast<unsigned char>(*stop) <= ' ' && !IsLineEnd(*stop))
          ++stop;
        if (stop == limit || IsLineEnd(*stop)) {
          position_ = PastLineEnd(stop);
          return value;
        }
      }
    }
    // Anything unusual (a tab or "+" before the number, text after it, a
    // number out of range) takes the full parser, which also words the error.
    return StrToFloat(NextLine());
  }

  // Whether the file ends right after the text of the line just read, with
  // no line end and no blank after it: the last byte may be the middle of a
  // number ("3.293" of "3.293756E-09"), which reads as another number.
  bool EndedInsideText() const {
    return eof_ && position_ >= end_ && end_ > 0 &&
           static_cast<unsigned char>(buffer_[end_ - 1]) > ' ';
  }

  // Reads past the next line; false at the end of the file.
  bool SkipLine() {
    if (position_ >= complete_ && !Refill()) return false;
    NextLine();
    return true;
  }

 private:
  static constexpr std::size_t kCapacity = (std::size_t{1} << 20) + kMaxLineLength + 2;

  // The line at position_ (which lies before complete_), passed.
  std::string_view NextLine() {
    const char* const limit = buffer_.get() + complete_;
    const char* begin = buffer_.get() + position_;
    const char* stop = begin;
    while (stop < limit && !IsLineEnd(*stop)) ++stop;
    if (static_cast<std::size_t>(stop - begin) > kMaxLineLength) TooLong();
    position_ = PastLineEnd(stop);
    return {begin, static_cast<std::size_t>(stop - begin)};
  }

  // The position after the line end at `stop` (or after the last line).
  std::size_t PastLineEnd(const char* stop) const {
    std::size_t next = static_cast<std::size_t>(stop - buffer_.get());
    if (next >= end_) return end_;
    if (buffer_[next] == '\r' && next + 1 < end_ && buffer_[next + 1] == '\n') return next + 2;
    return next + 1;
  }

  // Keeps the rest from position_ on and reads more, until at least one
  // whole line lies before complete_; false when nothing is left.
  bool Refill() {
    for (;;) {
      if (position_ > 0) {
        const std::size_t kept = end_ > position_ ? end_ - position_ : 0;
        std::memmove(buffer_.get(), buffer_.get() + position_, kept);
        end_ = kept;
        position_ = 0;
      }
      if (!eof_) {
        const std::size_t got = file_.ReadSome(buffer_.get() + end_, kCapacity - end_);
        end_ += got;
        eof_ = got == 0;
      }
      if (eof_) {
        complete_ = end_;
        return end_ > 0;
      }
      // A CR at the very end may be the first half of a CR LF.
      std::size_t limit = end_;
      if (buffer_[limit - 1] == '\r') --limit;
      const void* lf = memrchr(buffer_.get(), '\n', limit);
      const void* cr = memrchr(buffer_.get(), '\r', limit);
      const char* last = std::max(static_cast<const char*>(lf), static_cast<const char*>(cr));
      if (last) {
        complete_ = static_cast<std::size_t>(last - buffer_.get()) + 1;
        return true;
      }
      complete_ = 0;
      if (end_ > kMaxLineLength) TooLong();
    }
  }

  [[noreturn]] void TooLong() const {
    ThrowFileError(file_.Name(),
                   "a line is longer than " + std::to_string(kMaxLineLength) + " bytes");
  }

  InputFile& file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;  // where the next line starts
  std::size_t complete_ = 0;  // the end of the last whole line read
  std::size_t end_ = 0;       // the end of the bytes read
  bool eof_ = false;
};

void ReadSamples(SampleLines& lines, const std::string& fileName, TAFM& record) {
  // Every image has at least one sample, so these become true extremes.
  double min = HUGE_VAL;
  double max = -HUGE_VAL;
  for (std::int32_t y = 1; y <= record.SizeY; ++y) {
    double* row = record.Row(y);
    for (std::int32_t x = 0; x < record.SizeX; ++x) {
      const auto value = lines.NextSample();
      if (!value)
        ThrowFileError(fileName, "the file ends before the sample of row " + std::to_string(y) +
                                     ", column " + std::to_string(x + 1));
      min = std::min(min, *value);
      max = std::max(max, *value);
      row[x] = *value;
    }
    // The files end with the last sample's line end, or a separator line
    // after it; only a cut file ends in the middle of the last number.
    if (y == record.SizeY && lines.EndedInsideText())
      ThrowFileError(fileName, "the file ends inside the sample of row " + std::to_string(y) +
                                   ", column " + std::to_string(record.SizeX) +
                                   ", without its line end");
    // Each row ends with a separator line whose text does not matter; the
    // last one may be missing.
    lines.SkipLine();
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
  SampleLines samples(file, lines.Offset());
  ReadSamples(samples, FileName, record);
  record.ZStep = 1;  // heights in metres
  T = std::move(record);
}

ReadResult ReadAFM(const ReadRequest& request) {
  ReadResult result;
  Load_AFM(request.path, result.record.emplace<TAFM>());
  return result;
}

namespace {
constexpr std::string_view kAfmExtensions[] = {".plt"};
}  // namespace

const FormatDeclaration kAfmFormat{
    .name = "AFM text image",
    .extensions = kAfmExtensions,
    .kind = DataKind::Double,
    .read = ReadAFM,
    .samples = "heights in metres",
    .unit = "m",
    .viewer = ViewerScaling::Metres,
    .mime = {.type = "application/x-afm-plt-image",
             .comment = "AFM text image",
             .note = "Other programs' \".plt\" files (plotter files, Nanosurf images) have\n"
                     "start texts of their own that decide for them; a \".plt\" file without\n"
                     "one is an AFM text image first.",
             .globWeight = 60},
    .dialog = {.position = 1, .label = "AFM Bilder"},
    .manual =
        "AFM text image (heights in metres); gives\n.IR NAME .stp\nwith double-precision "
        "samples.",
    .generator = "afm",
    .example = "afm.plt",
};

}  // namespace rastelo
