#include "heightmap/savestp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "heightmap/endian.h"
#include "heightmap/errors.h"
#include "heightmap/findeinheit.h"
#include "heightmap/lengthtext.h"
#include "heightmap/numbers.h"
#include "heightmap/outputfile.h"
#include "heightmap/sampleextremes.h"
#include "heightmap/stplayout.h"
#include "heightmap/vectorised.h"

namespace rastelo {

namespace {

using stp::kLineEnd;
using stp::kMaxLineLength;

constexpr std::size_t kHeaderLines = 19;
// Samples are converted in blocks of this size and handed to the file, which
// gathers them into larger writes. Small enough to stay in the cache and to
// be reused from the heap rather than mapped afresh (and faulted in) per call.
constexpr std::size_t kBlockBytes = std::size_t{1} << 16;

// Index (0-based) of the lines the header size touches.
constexpr std::size_t kSizeLine = 2;     // stp::kHeaderSize
constexpr std::size_t kPaddedLine = 15;  // stp::kCenterMap

// The lines of a header: kHeaderLines, and the levelling line of a levelled
// image before the last.
using HeaderLines = std::vector<std::string>;

// The header texts that differ between the three writers.
struct HeaderFields {
  std::string xAmplitude;
  std::string yAmplitude;
  std::string headType;
  std::string dataType;
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::string zAmplitude;
  std::string maximum;
  std::string minimum;
  std::string levelling;  // the steps a levelled image went through, or empty
  // What the samples are multiplied by when written (double samples in the
  // header's unit).
  double factor = 1;
};

// Texts copied from a record must not break the header into more lines.
std::string WithoutLineBreaks(std::string_view text) {
  std::string clean(text);
  std::replace(clean.begin(), clean.end(), '\r', ' ');
  std::replace(clean.begin(), clean.end(), '\n', ' ');
  return clean;
}

// A line with its CR LF, the content cut so that the whole stays within the
// line limit (cutting the line end instead would merge two header lines).
std::string HeaderLine(std::string_view content) {
  content = content.substr(0, kMaxLineLength - kLineEnd.size());
  std::string line(content);
  line += kLineEnd;
  return line;
}

// "KEY: VALUE", indented as the keys of a section are.
std::string Key(std::string_view key, std::string_view value) {
  std::string line(stp::kKeyIndent);
  line.append(key).append(": ").append(value);
  return line;
}

// The header size line; its value is a placeholder of the final width at
// first.
std::string SizeLine(std::size_t size) {
  return std::string(stp::kHeaderSize) + ": " + std::to_string(size);
}

HeaderLines BuildLines(const HeaderFields& f) {
  const std::string texts[kHeaderLines] = {
      std::string(stp::kCopyright),
      std::string(stp::kImageFile),
      SizeLine(100),
      std::string(stp::kControlSection),
      Key(stp::kSignalGain, "1"),
      Key(stp::kXAmplitude, WithoutLineBreaks(f.xAmplitude)),
      Key(stp::kYAmplitude, WithoutLineBreaks(f.yAmplitude)),
      Key(stp::kZGain, "1"),
      std::string(stp::kGeneralSection),
      Key(stp::kHeadType, f.headType),
      Key(stp::kDataType, f.dataType),
      Key(stp::kColumns, std::to_string(f.columns)),
      Key(stp::kRows, std::to_string(f.rows)),
      Key(stp::kZAmplitude, WithoutLineBreaks(f.zAmplitude)),
      std::string(stp::kMiscellaneousSection),
      Key(stp::kCenterMap, "No"),
      Key(stp::kMaximum, f.maximum),
      Key(stp::kMinimum, f.minimum),
      std::string(stp::kHeaderEnd),
  };
  HeaderLines lines;
  for (std::size_t i = 0; i < kHeaderLines; ++i) lines.push_back(HeaderLine(texts[i]));
  if (!f.levelling.empty())
    lines.insert(lines.end() - 1, HeaderLine(Key(stp::kLevelling, WithoutLineBreaks(f.levelling))));
  return lines;
}

std::size_t TotalLength(const HeaderLines& lines) {
  std::size_t total = 0;
  for (const auto& line : lines) total += line.size();
  return total;
}

// Pads line 16 so that the header size is a multiple of `alignment` (the
// samples then start aligned), and states that size in line 3. The line limit
// keeps every header between 100 and 999 bytes, so the stated size has the
// width of the placeholder and does not change the total.
std::string BuildHeader(const HeaderFields& fields, std::size_t alignment) {
  HeaderLines lines = BuildLines(fields);
  std::size_t total = TotalLength(lines);
  while (total % alignment != 0) {
    lines[kPaddedLine].insert(0, 1, ' ');
    ++total;
  }
  lines[kSizeLine] = HeaderLine(SizeLine(total));
  std::string header;
  header.reserve(total);
  for (const auto& line : lines) header += line;
  return header;
}

// Hands a block of samples to the file in little-endian byte order.
// Floating-point samples are multiplied by `factor` on the way (heights in
// metres written in the header's unit).
template <typename Out>
void WriteBlock(OutputFile& file, Out* samples, std::size_t count, double factor = 1) {
  if constexpr (std::is_floating_point_v<Out>)
    if (factor != 1)
      for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<Out>(samples[i] * factor);
  if constexpr (std::endian::native != std::endian::little)
    for (std::size_t i = 0; i < count; ++i) samples[i] = ByteSwap(samples[i]);
  file.Write(samples, count * sizeof(Out));
}

// Copies the rows in file order (row 1 first, each row from its last column
// to its first) into blocks and hands each full block to the file, for `Out`
// as wide as `In` (its samples bit for bit), a vector of kBytes at a time
// (see RunVectorised); with kFind, finds the extremes of the samples in the
// same pass.
template <typename Out, typename In, std::size_t kBytes, bool kFind,
          typename Lanes = std::make_index_sequence<kBytes / sizeof(In)>>
struct CopyReversedRows;

template <typename Out, typename In, std::size_t kBytes, bool kFind, std::size_t... kLane>
struct CopyReversedRows<Out, In, kBytes, kFind, std::index_sequence<kLane...>> {
  static_assert(sizeof(Out) == sizeof(In));
  using Lanes = detail::ExtremeLanes<In, kBytes>;
  using Vector = typename Lanes::Vector;
  static constexpr std::size_t kLanes = sizeof...(kLane);

  // Copies the vector at `in` reversed to `out`.
  RASTELO_ALWAYS_INLINE static void CopyVector(const In* in, Out* out, Lanes& lanes) {
    Vector v;
    std::memcpy(&v, in, kBytes);
    if constexpr (kFind) lanes.Add(v);
    const Vector reversed = __builtin_shufflevector(v, v, (kLanes - 1 - kLane)...);
    std::memcpy(out, &reversed, kBytes);
  }

  RASTELO_ALWAYS_INLINE static void Run(OutputFile& file, const THeightMapView<In>& data,
                                        SampleExtremes<In>* found, double factor) {
    constexpr std::size_t kPerBlock = kBlockBytes / sizeof(Out);
    std::vector<Out> block(kPerBlock);
    std::size_t used = 0;  // samples in the block
    const In start = data.Count() > 0 ? data.Data[0] : In{};
    Lanes even(start), odd(start);
    detail::ExtremeScalars<In> scalars(start);
    for (std::int32_t row = 1; row <= data.SizeY && data.SizeX > 0; ++row) {
      const In* samples = data.Row(row);
      std::size_t left = static_cast<std::size_t>(data.SizeX);  // columns still to write
      while (left > 0) {
        const std::size_t n = std::min(left, kPerBlock - used);
        Out* out = block.data() + used;
        const In* end = samples + left;  // out[i] = end[-1 - i]
        std::size_t i = 0;
        // Two vectors a step, each with its own lanes, as each comparison
        // waits for the one before in its lane.
        for (; i + 2 * kLanes <= n; i += 2 * kLanes) {
          CopyVector(end - i - kLanes, out + i, even);
          CopyVector(end - i - 2 * kLanes, out + i + kLanes, odd);
        }
        if (i + kLanes <= n) {
          CopyVector(end - i - kLanes, out + i, even);
          i += kLanes;
        }
        for (; i < n; ++i) {
          const In v = end[-1 - static_cast<std::ptrdiff_t>(i)];
          if constexpr (kFind) scalars.Add(v);
          out[i] = static_cast<Out>(v);
        }
        left -= n;
        used += n;
        if (used == kPerBlock) {
          WriteBlock(file, block.data(), used, factor);
          used = 0;
        }
      }
    }
    WriteBlock(file, block.data(), used, factor);
    if constexpr (kFind) {
      scalars.Add(even);
      scalars.Add(odd);
      if (data.Count() > 0) *found = scalars.Result();
    }
  }
};

// Writes the rows in file order (row 1 first, each row from its last column
// to its first) as `Out` samples, a block at a time. With `found` (for `Out`
// as wide as `In`), finds the extremes of the samples in the same pass, so
// that the samples are read from memory once.
template <typename Out, typename In>
void WriteReversedRows(OutputFile& file, const THeightMapView<In>& data,
                       std::type_identity_t<SampleExtremes<In>>* found = nullptr, double factor = 1,
                       double step = 1) {
  if constexpr (sizeof(Out) == sizeof(In)) {
    // Vectors as wide as the registers of each.
    if (found && HasAvx2())
      detail::RunAvx2<CopyReversedRows<Out, In, 32, true>>(file, data, found, factor);
    else if (found)
      detail::RunBaseline<CopyReversedRows<Out, In, 16, true>>(file, data, found, factor);
    else if (HasAvx2())
      detail::RunAvx2<CopyReversedRows<Out, In, 32, false>>(file, data, found, factor);
    else
      detail::RunBaseline<CopyReversedRows<Out, In, 16, false>>(file, data, found, factor);
  } else {
    // Counts narrowed to 16 bits or widened to doubles (times `step`).
    constexpr std::size_t kPerBlock = kBlockBytes / sizeof(Out);
    std::vector<Out> block(kPerBlock);
    std::size_t used = 0;  // samples in the block
    for (std::int32_t row = 1; row <= data.SizeY && data.SizeX > 0; ++row) {
      const In* samples = data.Row(row);
      std::size_t left = static_cast<std::size_t>(data.SizeX);  // columns still to write
      while (left > 0) {
        const std::size_t n = std::min(left, kPerBlock - used);
        Out* out = block.data() + used;
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<Out>(samples[left - 1 - i]);
        if constexpr (std::is_floating_point_v<Out>)
          if (step != 1)
            for (std::size_t i = 0; i < n; ++i) out[i] *= step;
        left -= n;
        used += n;
        if (used == kPerBlock) {
          WriteBlock(file, block.data(), used, factor);
          used = 0;
        }
      }
    }
    WriteBlock(file, block.data(), used, factor);
  }
}

// Samples of 8 bytes start at a multiple of 8, the others at an even offset.
template <typename Out>
constexpr std::size_t kHeaderAlignment = sizeof(Out) == 8 ? 8 : 2;

template <typename Out, typename In>
void WriteFile(const std::string& fileName, const HeaderFields& fields,
               const THeightMapView<In>& data) {
  const std::string header = BuildHeader(fields, kHeaderAlignment<Out>);
  OutputFile file(fileName);
  file.Write(header);
  WriteReversedRows<Out>(file, data, nullptr, fields.factor);
  file.Commit();
}

// WriteFile for samples whose extremes `data.Min`, `data.Max` are a guess:
// `fieldsOf(view)` gives the header fields of a view. The header is written
// with the guess, the pass over the samples finds the true extremes, and the
// header is stated again with them; where they take other room than the
// guess, the samples are written once more. Writes nothing when `finiteOnly`
// and a sample is not a finite number. Returns the extremes found.
template <typename Out, typename In, typename FieldsOf>
SampleExtremes<In> WriteCheckingExtremes(const std::string& fileName, THeightMapView<In> data,
                                         FieldsOf fieldsOf, bool finiteOnly) {
  const HeaderFields guessedFields = fieldsOf(data);
  const std::string guessed = BuildHeader(guessedFields, kHeaderAlignment<Out>);
  OutputFile file(fileName);
  file.Write(guessed);
  SampleExtremes<In> found;
  WriteReversedRows<Out>(file, data, &found, guessedFields.factor);
  if (finiteOnly && !found.finite) return found;  // the file is discarded
  data.Min = found.min;
  data.Max = found.max;
  const HeaderFields fields = fieldsOf(data);
  const std::string header = BuildHeader(fields, kHeaderAlignment<Out>);
  if (header.size() == guessed.size() && fields.factor == guessedFields.factor) {
    if (header != guessed) file.Overwrite(0, header);
  } else {
    file.Restart();
    file.Write(header);
    WriteReversedRows<Out>(file, data, nullptr, fields.factor);
  }
  file.Commit();
  return found;
}

// The extremes of unsigned samples as the signed values they are written
// as: those of the unsigned extremes unless the samples lie on both sides of
// 32768, when a pass finds them.
SampleExtremes<std::int16_t> StatedExtremes(const THeightMapView<std::uint16_t>& data) {
  const bool straddles = data.Min < 0x8000 && data.Max >= 0x8000;
  if (!straddles)
    return {std::bit_cast<std::int16_t>(data.Min), std::bit_cast<std::int16_t>(data.Max), true};
  std::int16_t lo = INT16_MAX, hi = INT16_MIN;
  for (std::size_t i = 0; i < data.Count(); ++i) {
    const auto v = std::bit_cast<std::int16_t>(data.Data[i]);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return {lo, hi, true};
}

template <typename T>
SampleExtremes<T> StatedExtremes(const THeightMapView<T>& data) {
  return {data.Min, data.Max, true};
}

// Fields common to the integer writers: amplitudes copied as they are,
// extremes as plain integers. Gwyddion, as WSxM, scales integer samples so
// that their range equals the Z amplitude: so the Z amplitude of heights of
// a known step is their range in nm with every digit (the rounded text of
// the record would be off by up to 3e-5), and that of raw values the range
// of the values as written (a SCAN image's unsigned samples are written as
// their signed bits where those keep their range).
template <typename T>
HeaderFields IntegerFields(const THeightMapView<T>& data, std::string_view headType) {
  HeaderFields f;
  f.xAmplitude = data.XWert;
  f.yAmplitude = data.YWert;
  f.headType = headType;
  f.dataType = stp::kInteger;
  f.columns = data.SizeX;
  f.rows = data.SizeY;
  f.zAmplitude = data.ZWert;
  const auto stated = StatedExtremes(data);
  const double range = double(stated.max) - double(stated.min);
  const bool wraps =
      std::is_same_v<T, std::uint16_t> && data.Min < T(0x8000) && data.Max >= T(0x8000);
  // A step that the record's own amplitude over this very range gave (a
  // WSxM file's, read) keeps the amplitude's digits: "2.6 nm", not the
  // product's "2.5999999999999997 nm".
  const auto amplitude = LengthInMetres(data.ZWert, false);
  if (data.ZStep > 0 && !wraps && amplitude && range > 0 && *amplitude / range == data.ZStep)
    f.zAmplitude = ShortestTextIn(*amplitude, stp::kIntegerPower) + " " +
                   std::string(stp::LengthUnitOfPower(stp::kIntegerPower));
  else if (data.ZStep > 0 && !wraps)
    f.zAmplitude =
        ShortestProductIn(static_cast<std::int64_t>(range), data.ZStep, stp::kIntegerPower) + " " +
        std::string(stp::LengthUnitOfPower(stp::kIntegerPower));
  else if (wraps || f.zAmplitude.empty())
    f.zAmplitude = ShortestText(range) + " a.u.";
  // Lengths in one unit, nm: Gwyddion takes the power of ten of X and Y from
  // the Z amplitude, and reads the Latin-1 micro sign as no prefix.
  const std::string unit = " " + std::string(stp::LengthUnitOfPower(stp::kIntegerPower));
  if (const auto z = LengthInMetres(f.zAmplitude, false))
    f.zAmplitude = ShortestTextIn(*z, stp::kIntegerPower) + unit;
  for (std::string* text : {&f.xAmplitude, &f.yAmplitude})
    if (const auto metres = LengthInMetres(*text, false))
      *text = ShortestTextIn(*metres, stp::kIntegerPower) + unit;
  f.maximum = std::to_string(stated.max);
  f.minimum = std::to_string(stated.min);
  return f;
}

// The header of double samples, as WSxM writes it and Gwyddion reads it
// (stplayout.h): X, Y and Z in metres, the samples as they are, the Z
// amplitude their maximum minus minimum (Gwyddion scales the samples so that
// their range equals it), all with the shortest digits that read back as
// the same double. The amplitudes of the record are numbers of metres; a
// text that is not one fails here, before any file is touched.
HeaderFields DoubleFields(const THeightMapView<double>& data) {
  const double x = StrToFloat(data.XWert);
  const double y = StrToFloat(data.YWert);
  const int power = stp::kDoublePower;
  const double factor = stp::kDoubleFactor;
  const double range = data.Max * factor - data.Min * factor;
  const std::string unit = " " + std::string(stp::LengthUnitOfPower(power));
  HeaderFields f;
  f.xAmplitude = ShortestText(x) + unit;
  f.yAmplitude = ShortestText(y) + unit;
  f.headType = stp::kHeadAfm;
  f.dataType = stp::kDouble;
  f.columns = data.SizeX;
  f.rows = data.SizeY;
  f.zAmplitude = ShortestText(range) + unit;
  f.maximum = ShortestText(data.Max * factor) + unit;
  f.minimum = ShortestText(data.Min * factor) + unit;
  f.factor = factor;
  return f;
}

// The header of double samples in another unit than the metre (lifetimes in
// ns): the amplitudes copied as they are; the Z amplitude the range of the
// samples in the unit, as WSxM and Gwyddion scale the samples to it (with
// "1 m" they would take them for heights); the extremes with the unit.
HeaderFields ValueFields(const THeightMapView<double>& data, std::string_view unit) {
  HeaderFields f;
  f.xAmplitude = data.XWert;
  f.yAmplitude = data.YWert;
  f.headType = stp::kHeadAfm;
  f.dataType = stp::kDouble;
  f.columns = data.SizeX;
  f.rows = data.SizeY;
  auto withUnit = [&](double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6g %.*s", value, static_cast<int>(unit.size()),
                  unit.data());
    return std::string(text);
  };
  f.zAmplitude = withUnit(data.Max - data.Min);
  f.maximum = withUnit(data.Max);
  f.minimum = withUnit(data.Min);
  return f;
}

// The header of a sample kind, with what the caller adds to it.
template <typename T>
HeaderFields FieldsOf(const THeightMapView<T>& data, const StpFacts& facts) {
  HeaderFields f;
  if constexpr (std::is_same_v<T, double>)
    f = facts.valueUnit.empty() ? DoubleFields(data) : ValueFields(data, facts.valueUnit);
  else
    f = IntegerFields(data, std::is_same_v<T, std::int32_t> ? stp::kHeadStm : stp::kHeadAfm);
  f.levelling = facts.levelling;
  return f;
}

// Unsigned samples as a file of doubles: heights of a known step in metres
// on extents in metres, as every double file holds them; values of no stated
// scale as they are, in "a.u." (Gwyddion scales them to their own range).
void WriteUnsignedAsDoubles(const std::string& fileName, const THeightMapView<std::uint16_t>& data,
                            std::string_view levelling) {
  const auto x = LengthInMetres(data.XWert, false), y = LengthInMetres(data.YWert, false);
  const bool heights = data.ZStep > 0 && x && y;
  const double step = heights ? data.ZStep : 1;
  // The header is stated from the extremes and texts alone; the samples are
  // widened a block at a time on their way to the file, so that the image
  // costs no second copy four times its size.
  THeightMapView<double> values;
  values.SizeX = data.SizeX;
  values.SizeY = data.SizeY;
  values.Min = data.Min * step;
  values.Max = data.Max * step;
  // Lengths in metres for heights; else in nm, as the integer files have them.
  const std::string nm = " " + std::string(stp::LengthUnitOfPower(stp::kIntegerPower));
  auto length = [&](const std::optional<double>& metres, std::string_view text) -> std::string {
    if (!metres) return std::string(text);
    return heights ? ShortestText(*metres) : ShortestTextIn(*metres, stp::kIntegerPower) + nm;
  };
  const std::string xText = length(x, data.XWert), yText = length(y, data.YWert);
  values.XWert = xText;
  values.YWert = yText;
  HeaderFields fields = heights ? DoubleFields(values) : ValueFields(values, "a.u.");
  fields.levelling = levelling;
  OutputFile file(fileName);
  file.Write(BuildHeader(fields, kHeaderAlignment<double>));
  WriteReversedRows<double>(file, data, nullptr, fields.factor, step);
  file.Commit();
}

}  // namespace

template <RecordSample T>
SampleExtremes<T> WriteStp(const std::string& FileName, const THeightMapView<T>& Data,
                           const StpFacts& facts) {
  if (!std::is_same_v<T, double> && !facts.valueUnit.empty())
    throw std::invalid_argument("only double samples are values of a unit");
  const auto fieldsOf = [&](const THeightMapView<T>& view) { return FieldsOf(view, facts); };
  if constexpr (std::is_same_v<T, std::int32_t>) {
    // The pass that chooses the width of the samples finds the extremes.
    const SampleExtremes<T> found = FindSampleExtremes(Data.Data, Data.Count());
    THeightMapView<T> stated = Data;
    if (facts.extremesGuessed) {
      stated.Min = found.min;
      stated.Max = found.max;
    }
    HeaderFields fields = fieldsOf(stated);
    if (found.min >= INT16_MIN && found.max <= INT16_MAX) {
      WriteFile<std::int16_t>(FileName, fields, stated);
    } else {
      fields.dataType = stp::kDouble;
      WriteFile<double>(FileName, fields, stated);
    }
    return {stated.Min, stated.Max, true};
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    // A SCAN image's samples as their signed bits, which WSxM, Gwyddion and
    // the reader take as they were, unless the samples lie on both sides of
    // 32768: as signed bits their highest part would read back below their
    // lowest, so they are written as doubles instead.
    THeightMapView<T> stated = Data;
    if (facts.extremesGuessed) {
      const SampleExtremes<T> found = FindSampleExtremes(Data.Data, Data.Count());
      stated.Min = found.min;
      stated.Max = found.max;
    }
    if (stated.Min < 0x8000 && stated.Max >= 0x8000)
      WriteUnsignedAsDoubles(FileName, stated, facts.levelling);
    else
      WriteFile<std::int16_t>(FileName, fieldsOf(stated), stated);
    return {stated.Min, stated.Max, true};
  } else {
    // Doubles as they are, heights of 16 bits as 16-bit integers.
    using Out = std::conditional_t<std::is_same_v<T, double>, double, std::int16_t>;
    if (facts.extremesGuessed)
      return WriteCheckingExtremes<Out>(FileName, Data, fieldsOf, std::is_same_v<T, double>);
    WriteFile<Out>(FileName, fieldsOf(Data), Data);
    return {Data.Min, Data.Max, true};
  }
}

template <RecordSample T>
SampleExtremes<T> WriteStp(const std::string& FileName, const THeightMap<T>& Data,
                           const StpFacts& facts) {
  return WriteStp(FileName, ViewForWriting(FileName, Data), facts);
}

#define RASTELO_WRITE_STP(T)                                                        \
  template SampleExtremes<T> WriteStp(const std::string&, const THeightMapView<T>&, \
                                      const StpFacts&);                             \
  template SampleExtremes<T> WriteStp(const std::string&, const THeightMap<T>&, const StpFacts&);
RASTELO_WRITE_STP(double)
RASTELO_WRITE_STP(std::int16_t)
RASTELO_WRITE_STP(std::uint16_t)
RASTELO_WRITE_STP(std::int32_t)
#undef RASTELO_WRITE_STP

void SaveSTP_Double(const std::string& FileName, const TSTPDouble& Data) {
  WriteStp(FileName, Data);
}
void SaveSTP_Word(const std::string& FileName, const TSTPWord& Data) {
  WriteStp(FileName, Data);
}
void SaveSTP_Word(const std::string& FileName, const TSCA& Data) {
  WriteStp(FileName, Data);
}
void SaveSTP_Long(const std::string& FileName, const TSTPLong& Data) {
  WriteStp(FileName, Data);
}

}  // namespace rastelo
