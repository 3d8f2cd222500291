#include "heightmap/loadstp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/errors.h"
#include "heightmap/filename.h"
#include "heightmap/findeinheit.h"
#include "heightmap/finiterange.h"
#include "heightmap/inputfile.h"
#include "heightmap/lengthtext.h"
#include "heightmap/numbers.h"
#include "heightmap/stplayout.h"

namespace rastelo {

namespace {

// Header lines are short; a longer "line" means we are reading binary data.
constexpr std::size_t kMaxHeaderLine = std::size_t{1} << 16;
// Samples are read and converted in blocks of this size: small enough to stay
// in the cache and to be reused from the heap rather than mapped afresh.
constexpr std::size_t kBlockBytes = std::size_t{1} << 16;

enum class SampleType { Integer, Single, Double };

// What the header says. Texts stay unset when their key is missing, so that
// the record keeps what it held.
struct StpHeader {
  std::optional<std::int32_t> headerSize;
  std::optional<std::uint64_t> headerEnd;  // offset just past "[Header end]"
  std::optional<std::string> xWert, yWert, zWert;
  std::optional<std::int32_t> columns, rows;
  std::optional<std::string> dataTypeText;
  // Every "Key: value" line as "Section/Key" and its value, when wanted.
  std::vector<std::pair<std::string, std::string>> lines;
};

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The value of a key: what follows the last ":" of the line, or the whole
// line when it has none.
std::string_view ValueOf(std::string_view line) {
  auto colon = line.rfind(':');
  return colon == std::string_view::npos ? line : line.substr(colon + 1);
}

bool Contains(std::string_view line, std::string_view key) {
  return line.find(key) != std::string_view::npos;
}

// One line may carry several keys; each is taken.
void ExamineLine(std::string_view line, StpHeader& h) {
  const std::string_view value = ValueOf(line);
  if (Contains(line, stp::kHeaderSize)) h.headerSize = StrToInt(value);
  if (Contains(line, stp::kXAmplitude)) h.xWert = CollapseBlanks(value);
  if (Contains(line, stp::kYAmplitude)) h.yWert = CollapseBlanks(value);
  if (Contains(line, stp::kZAmplitude)) h.zWert = CollapseBlanks(value);
  if (Contains(line, stp::kColumns)) h.columns = StrToInt(value);
  if (Contains(line, stp::kRows)) h.rows = StrToInt(value);
  if (Contains(line, stp::kDataType)) h.dataTypeText = std::string(value);
}

// Scans the text header. It ends at "[Header end]", or where the stated
// header size says the samples begin; the sample bytes are never taken for
// header lines.
// The name and value of a "Key: value" line within `section`: the key is
// what stands before the first colon, so that a value may hold colons
// ("Acquisition time: 12:30:05").
std::optional<std::pair<std::string, std::string>> NamedLine(std::string_view section,
                                                             std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view key = TrimBlanks(line.substr(0, colon));
  if (key.empty()) return std::nullopt;
  std::string name(section);
  if (!name.empty()) name += '/';
  name += key;
  return std::pair{name, std::string(TrimBlanks(line.substr(colon + 1)))};
}

StpHeader ReadHeader(InputFile& file, bool allLines) {
  StpHeader h;
  std::string section;
  LineReader reader(file, kMaxHeaderLine);
  // Checked before the next line is read, so that the binary samples are not
  // even scanned for a line end.
  auto inSamples = [&] {
    return h.headerSize && reader.Offset() >= static_cast<std::uint64_t>(*h.headerSize);
  };
  while (!inSamples()) {
    auto line = reader.Next();
    if (!line) break;
    if (Contains(*line, stp::kHeaderEnd)) {
      h.headerEnd = reader.Offset();
      break;
    }
    ExamineLine(*line, h);
    if (allLines) {
      const std::string_view content = TrimBlanks(*line);
      if (content.starts_with('[') && content.ends_with(']'))
        section = std::string(content.substr(1, content.size() - 2));
      else if (auto named = NamedLine(section, content))
        h.lines.push_back(std::move(*named));
    }
  }
  return h;
}

// "integer" wins over "float", "float" over "double", in any letter case.
std::optional<SampleType> TypeOf(std::string_view text) {
  const std::string lower = LowerCase(text);
  if (Contains(lower, stp::kInteger)) return SampleType::Integer;
  if (Contains(lower, stp::kFloat)) return SampleType::Single;
  if (Contains(lower, stp::kDouble)) return SampleType::Double;
  return std::nullopt;
}

std::size_t WidthOf(SampleType type) {
  switch (type) {
    case SampleType::Integer:
      return 2;
    case SampleType::Single:
      return 4;
    case SampleType::Double:
      return 8;
  }
  return 8;
}

// Where the samples start: the stated header size, or else right after the
// "[Header end]" line.
std::uint64_t DataStart(const std::string& fileName, const StpHeader& h) {
  if (h.headerSize) {
    if (*h.headerSize < 0)
      ThrowFileError(fileName, "negative image header size " + std::to_string(*h.headerSize));
    return static_cast<std::uint64_t>(*h.headerSize);
  }
  if (h.headerEnd) return *h.headerEnd;
  ThrowFileError(fileName, "the header gives no image header size and has no end line");
}

std::int32_t CheckedSize(const std::string& fileName, const std::optional<std::int32_t>& size,
                         std::string_view what) {
  if (!size) ThrowFileError(fileName, "the header gives no number of " + std::string(what));
  if (*size < 0)
    ThrowFileError(fileName,
                   "negative number of " + std::string(what) + ": " + std::to_string(*size));
  return *size;
}

// The smallest and largest sample that is a number; lo > hi while there is
// none. NaN fails both comparisons and is passed over.
struct Extremes {
  double lo = HUGE_VAL;
  double hi = -HUGE_VAL;
};

// Widens the extremes by n samples. Integers are compared in their own type,
// where the comparisons vectorise; floating-point samples in four
// independent lanes, so that the comparisons need not wait for each other.
template <typename S>
void Widen(Extremes& e, const S* samples, std::size_t n) {
  if constexpr (std::is_integral_v<S>) {
    S lo = std::numeric_limits<S>::max(), hi = std::numeric_limits<S>::min();
    for (std::size_t k = 0; k < n; ++k) {
      lo = samples[k] < lo ? samples[k] : lo;
      hi = samples[k] > hi ? samples[k] : hi;
    }
    if (n > 0) {
      e.lo = std::min(e.lo, static_cast<double>(lo));
      e.hi = std::max(e.hi, static_cast<double>(hi));
    }
  } else {
    constexpr std::size_t kLanes = 4;
    double lo[kLanes], hi[kLanes];
    for (std::size_t j = 0; j < kLanes; ++j) lo[j] = e.lo, hi[j] = e.hi;
    std::size_t k = 0;
    for (; k + kLanes <= n; k += kLanes)
      for (std::size_t j = 0; j < kLanes; ++j) {
        const double v = samples[k + j];
        lo[j] = v < lo[j] ? v : lo[j];
        hi[j] = v > hi[j] ? v : hi[j];
      }
    for (; k < n; ++k) {
      const double v = samples[k];
      lo[0] = v < lo[0] ? v : lo[0];
      hi[0] = v > hi[0] ? v : hi[0];
    }
    for (std::size_t j = 0; j < kLanes; ++j) {
      e.lo = std::min(e.lo, lo[j]);
      e.hi = std::max(e.hi, hi[j]);
    }
  }
}

// Stores m samples in reverse order as doubles: out[0] = in[m - 1], ...
// Reversing within one type and then converting in order are two loops the
// compiler vectorises; doing both at once it does not.
template <typename S>
void StoreReversed(const S* in, std::size_t m, double* out, S* scratch) {
  if constexpr (std::is_same_v<S, double>) {
    for (std::size_t k = 0; k < m; ++k) out[k] = in[m - 1 - k];
  } else {
    for (std::size_t k = 0; k < m; ++k) scratch[k] = in[m - 1 - k];
    for (std::size_t k = 0; k < m; ++k) out[k] = static_cast<double>(scratch[k]);
  }
}

// Reads the little-endian samples of type S, a block at a time, into their
// places: the file stores row 1 first and each row from its last column to
// its first. Finds the extremes on the way.
template <typename S>
Extremes ReadSamples(InputFile& file, TSTPDouble& t) {
  constexpr std::size_t kPerBlock = kBlockBytes / sizeof(S);
  const std::size_t columns = static_cast<std::size_t>(t.SizeX);
  std::size_t remaining = t.Data.size();
  Extremes e;
  if (remaining == 0) return e;
  std::vector<S> block(std::min(remaining, kPerBlock));
  std::vector<S> scratch(block.size());
  double* rowEnd = t.Data.data() + columns;  // just past the row being filled
  std::size_t filled = 0;                    // samples of that row already read
  while (remaining > 0) {
    const std::size_t n = std::min(remaining, kPerBlock);
    file.ReadExact(block.data(), n * sizeof(S));
    if constexpr (std::endian::native != std::endian::little)
      for (std::size_t k = 0; k < n; ++k) block[k] = ByteSwap(block[k]);
    Widen(e, block.data(), n);
    for (std::size_t i = 0; i < n;) {
      const std::size_t m = std::min(n - i, columns - filled);
      StoreReversed(block.data() + i, m, rowEnd - filled - m, scratch.data());
      i += m;
      filled += m;
      if (filled == columns) {
        rowEnd += columns;
        filled = 0;
      }
    }
    remaining -= n;
  }
  return e;
}

void ReadData(InputFile& file, const StpHeader& h, TSTPDouble& t) {
  const std::string& name = file.Name();
  if (!h.dataTypeText) ThrowFileError(name, "the header gives no image data type");
  const auto type = TypeOf(*h.dataTypeText);
  if (!type) ThrowFileError(name, "unknown image data type " + QuotedFileText(*h.dataTypeText));
  const std::int32_t columns = CheckedSize(name, h.columns, "columns");
  const std::int32_t rows = CheckedSize(name, h.rows, "rows");
  const std::uint64_t start = DataStart(name, h);
  const std::size_t width = WidthOf(*type);

  // Compare in samples, so that no product can overflow, before allocating.
  const std::uint64_t samples = std::uint64_t(columns) * std::uint64_t(rows);
  const std::uint64_t available = start <= file.Size() ? (file.Size() - start) / width : 0;
  if (start > file.Size() || samples > available)
    ThrowFileError(name, "the file ends before its " + std::to_string(columns) + " x " +
                             std::to_string(rows) + " samples");

  // An image without samples has no block to check; a row or column count
  // beyond the file's length is still not a real image (its text table would
  // be gigabytes of empty lines).
  if (std::uint64_t(std::max(columns, rows)) > file.Size())
    ThrowFileError(name, "the image size " + std::to_string(columns) + " x " +
                             std::to_string(rows) + " is larger than the file");

  t.Resize(columns, rows);
  file.Seek(start);
  Extremes e;
  switch (*type) {
    case SampleType::Integer:
      e = ReadSamples<std::int16_t>(file, t);
      break;
    case SampleType::Single:
      e = ReadSamples<float>(file, t);
      break;
    case SampleType::Double:
      e = ReadSamples<double>(file, t);
      break;
  }
  // No sample, or none that is a number: 0 as for an empty image.
  const bool found = e.lo <= e.hi;
  t.Min = found ? e.lo : 0;
  t.Max = found ? e.hi : 0;
}

// The header values the samples were read with, as the header gives them.
HeaderValues UsedFields(const StpHeader& h, std::uint64_t start) {
  HeaderValues fields{{stp::kHeaderSize, static_cast<std::int64_t>(start)},
                      {stp::kDataType, std::string(TrimBlanks(*h.dataTypeText))}};
  if (h.zWert) fields.push_back({stp::kZAmplitude, std::string(TrimBlanks(*h.zWert))});
  for (const auto& [name, value] : h.lines) fields.push_back({name, value});
  return fields;
}

// The power of ten of the unit the floating-point samples are stated in, or
// nullopt when they are no lengths.
std::optional<int> SamplesLengthPower(const StpHeader& h);

// Samples in 10^power metres as metres. Dividing by the exact power of ten
// rounds each once (160 nm gives the double nearest 1.6e-7).
void ToMetres(TSTPDouble& t, int power) {
  if (power > 0) {
    const double factor = std::pow(10.0, power);
    for (double& v : t.Data) v *= factor;
    t.Min *= factor;
    t.Max *= factor;
    return;
  }
  const double divisor = std::pow(10.0, -power);
  for (double& v : t.Data) v /= divisor;
  t.Min /= divisor;
  t.Max /= divisor;
}

}  // namespace

std::optional<int> SampleLengthPower(std::string_view dataType, std::string_view zAmplitude) {
  const auto type = TypeOf(dataType);
  if (!type || *type == SampleType::Integer) return std::nullopt;
  if (IsMetreMark(zAmplitude)) return 0;
  const auto split = SplitNumberAndUnit(zAmplitude);
  if (!split) return std::nullopt;
  return LengthUnitPower(split->unit);
}

bool IsMetreMark(std::string_view zAmplitude) {
  return TrimBlanks(zAmplitude) == stp::kMetreMark;
}

namespace {
std::optional<int> SamplesLengthPower(const StpHeader& h) {
  if (!h.dataTypeText || !h.zWert) return std::nullopt;
  return SampleLengthPower(*h.dataTypeText, *h.zWert);
}
}  // namespace

bool Load_STP(const std::string& FileName, TSTPDouble& T, std::string* whyNot,
              HeaderValues* fields) {
  std::string reason;
  auto file = InputFile::TryOpen(FileName, &reason);
  if (!file) {
    if (whyNot) *whyNot = FileProblem(FileName, reason);
    return false;
  }
  const StpHeader h = ReadHeader(*file, fields != nullptr);

  // Filled aside and handed over at the end, so that a failure leaves T as
  // it was. Texts whose key is missing keep their old value.
  TSTPDouble t;
  t.XWert = h.xWert.value_or(T.XWert);
  t.YWert = h.yWert.value_or(T.YWert);
  t.ZWert = h.zWert.value_or(T.ZWert);
  ReadData(*file, h, t);
  if (fields) *fields = UsedFields(h, DataStart(FileName, h));
  const std::optional<int> power = SamplesLengthPower(h);
  if (power && *power != 0) ToMetres(t, *power);
  if (!power && h.dataTypeText && TypeOf(*h.dataTypeText) == SampleType::Integer && t.Max > t.Min)
    // Integer samples whose Z amplitude is a length span it, as WSxM and
    // Gwyddion read them: each step is the amplitude over their range.
    if (const auto amplitude = LengthInMetres(t.ZWert, false))
      t.ZStep = *amplitude / (t.Max - t.Min);
  if (power) {
    t.ZStep = 1;  // heights in metres
    // Min and Max are the extremes as read, infinities included; the height
    // range is that of the finite samples, which are the only ones drawn.
    double range = t.Max - t.Min;
    if (!std::isfinite(range)) range = FindFiniteRange(t).Span();
    t.ZWert = LengthCaption(range);
  }
  T = std::move(t);
  return true;
}

}  // namespace rastelo
