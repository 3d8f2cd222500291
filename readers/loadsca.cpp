#include "readers/loadsca.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

#include "heightmap/errors.h"
#include "heightmap/filename.h"
#include "heightmap/findeinheit.h"
#include "heightmap/inputfile.h"
#include "heightmap/lengthtext.h"
#include "heightmap/numbers.h"
#include "heightmap/vectorised.h"
#include "readers/parameterfile.h"

namespace rastelo {

namespace {

// Parameter lines are short; the cap keeps a binary file taken for a
// parameter file from being gathered into one huge line.
constexpr std::size_t kMaxLineLength = std::size_t{1} << 16;

// The number parsers of the SCAN format never fail: a piece of text that is
// not exactly a number (after leading blanks and tabs) counts as 0.
std::int32_t IntegerOrZero(std::string_view text) {
  return ParseInteger(text).value_or(0);
}

double NumberOrZero(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // ParseFloat would forgive trailing blanks; here they spoil the number.
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
    return 0;
  return ParseFloat(text).value_or(0);
}

// What the ".sca" file says about the image: line 5 gives the size in
// pixels, line 6 the scan range in nanometres.
struct ScanParameters {
  double Version = 0;
  std::int32_t Columns = 0;
  std::int32_t Rows = 0;
  std::int32_t XRange = 0;
  std::int32_t YRange = 0;
  // From version 2.0 on: the third numbers of lines 5 and 6, and line 7.
  std::int32_t Depth = 0;
  std::int32_t ZRange = 0;
  std::int32_t XMin = 0, YMin = 0, ZValue = 0;
  bool hasLine7 = false;
};

// The data file starts with three words that carry no samples.
constexpr std::uint64_t kDataHeaderBytes = 6;

// Reads lines 5 to 7 as pairs of numbers before version 2.0 and as triples
// from 2.0 on; the third numbers and line 7 do not reach the record.
void ParseNumberLine(std::string_view line, double version, std::int32_t& first,
                     std::int32_t& second, std::int32_t& third) {
  if (version < 2.0) {
    StrToDInt(line, first, second);
  } else {
    StrToTInt(line, first, second, third);
  }
}

ScanParameters ReadParameters(InputFile& file) {
  LineReader lines(file, kMaxLineLength);
  auto nextLine = [&](int number, const char* meaning) {
    auto line = lines.Next();
    if (!line)
      ThrowFileError(file.Name(), "the parameter file ends before line " + std::to_string(number) +
                                      " (" + meaning + ")");
    return *line;
  };
  // Without a TAB on line 1 the version stays 0: the two-number layout.
  ScanParameters parameters;
  GetVer(nextLine(1, "the format version"), parameters.Version);
  for (int number = 2; number <= 4; ++number) nextLine(number, "text");

  const std::string_view sizeLine = nextLine(5, "the image size");
  ParseNumberLine(sizeLine, parameters.Version, parameters.Columns, parameters.Rows,
                  parameters.Depth);
  if (parameters.Columns <= 0 || parameters.Rows <= 0)
    ThrowFileError(file.Name(), "line 5 " + QuotedFileText(sizeLine) +
                                    " does not give a positive number of columns and rows");
  ParseNumberLine(nextLine(6, "the scan range"), parameters.Version, parameters.XRange,
                  parameters.YRange, parameters.ZRange);
  // Line 7 is parsed where it exists; a file that ends before it still reads.
  if (auto line7 = lines.Next()) {
    parameters.hasLine7 = true;
    ParseNumberLine(*line7, parameters.Version, parameters.XMin, parameters.YMin,
                    parameters.ZValue);
  }
  return parameters;
}

// The data file must hold every sample the size promises; checked before
// any sample memory is allocated.
void CheckData(const InputFile& data, const ScanParameters& parameters) {
  const std::uint64_t needed =
      kDataHeaderBytes + std::uint64_t(parameters.Columns) * std::uint64_t(parameters.Rows) * 2;
  if (data.Size() < needed)
    ThrowFileError(data.Name(), "the data file holds " + std::to_string(data.Size()) +
                                    " bytes, but " + std::to_string(parameters.Columns) + " x " +
                                    std::to_string(parameters.Rows) + " samples need " +
                                    std::to_string(needed));
}

// Little-endian words, each row stored from its last column to its first.
// The extremes are tracked on the samples shifted by 0x8000 into the signed
// range, where the compiler has vector min and max instructions at hand.
RASTELO_ALWAYS_INLINE void DecodeRow(std::uint16_t* row, std::int32_t columns,
                                     std::int16_t& shiftedMin, std::int16_t& shiftedMax) {
  std::int16_t lowest = shiftedMin;
  std::int16_t highest = shiftedMax;
  for (std::int32_t k = 0; k < columns; ++k) {
    std::uint16_t value = row[k];
    if constexpr (std::endian::native != std::endian::little)
      value = static_cast<std::uint16_t>((value >> 8) | (value << 8));
    row[k] = value;
    const auto shifted = static_cast<std::int16_t>(value ^ 0x8000);
    lowest = std::min(lowest, shifted);
    highest = std::max(highest, shifted);
  }
  shiftedMin = lowest;
  shiftedMax = highest;
  std::reverse(row, row + columns);
}

// Decodes `count` consecutive rows in place (see RunVectorised).
struct DecodeRows {
  RASTELO_ALWAYS_INLINE static void Run(std::uint16_t* rows, std::int32_t count,
                                        std::int32_t columns, std::int16_t& shiftedMin,
                                        std::int16_t& shiftedMax) {
    for (std::int32_t i = 0; i < count; ++i)
      DecodeRow(rows + std::size_t(i) * std::size_t(columns), columns, shiftedMin, shiftedMax);
  }
};

// Reads rows straight into the record in chunks of about 1 MiB and decodes
// each chunk while it is still in the cache.
void ReadSamples(InputFile& data, TSCA& record) {
  const std::int32_t columns = record.SizeX;
  const std::size_t rowBytes = std::size_t(columns) * sizeof(std::uint16_t);
  const std::int32_t rowsPerChunk =
      static_cast<std::int32_t>(std::max<std::size_t>(1, (std::size_t{1} << 20) / rowBytes));

  // Every image has at least one sample, so these become true extremes.
  std::int16_t shiftedMin = std::numeric_limits<std::int16_t>::max();
  std::int16_t shiftedMax = std::numeric_limits<std::int16_t>::min();
  data.Seek(kDataHeaderBytes);
  for (std::int32_t first = 1; first <= record.SizeY; first += rowsPerChunk) {
    const std::int32_t count = std::min(rowsPerChunk, record.SizeY - first + 1);
    data.ReadExact(record.Row(first), rowBytes * std::size_t(count));
    RunVectorised<DecodeRows>(record.Row(first), count, columns, shiftedMin, shiftedMax);
  }
  const auto min = static_cast<std::uint16_t>(shiftedMin ^ 0x8000);
  const auto max = static_cast<std::uint16_t>(shiftedMax ^ 0x8000);
  record.Min = min;
  record.Max = max;
  record.ZWert = RawRangeText(int{max} - int{min});
}

}  // namespace

void StrToDInt(std::string_view PVStr, std::int32_t& Z1, std::int32_t& Z2) {
  Z1 = 0;
  Z2 = 0;
  const auto blank = PVStr.find(' ');
  if (blank == std::string_view::npos || blank == 0) return;
  Z1 = IntegerOrZero(PVStr.substr(0, blank));
  // Further blanks before the second number are skipped by the conversion.
  Z2 = IntegerOrZero(PVStr.substr(blank + 1));
}

void StrToTInt(std::string_view PVStr, std::int32_t& Z1, std::int32_t& Z2, std::int32_t& Z3) {
  Z1 = 0;
  Z2 = 0;
  Z3 = 0;
  auto blank = PVStr.find(' ');
  if (blank != std::string_view::npos && blank != 0) {
    Z1 = IntegerOrZero(PVStr.substr(0, blank));
    PVStr.remove_prefix(blank + 1);
  }
  // A second blank right after the first leaves the other two numbers 0.
  blank = PVStr.find(' ');
  if (blank != std::string_view::npos && blank != 0) {
    Z2 = IntegerOrZero(PVStr.substr(0, blank));
    Z3 = IntegerOrZero(PVStr.substr(blank + 1));
  }
}

void GetVer(std::string_view PVStr, double& Versio) {
  const auto tab = PVStr.find('\t');
  if (tab == std::string_view::npos || tab == 0) return;
  Versio = NumberOrZero(PVStr.substr(tab + 1));
}

std::string ScanParameterFile(std::string_view stem) {
  return std::string(stem.substr(0, stem.empty() ? 0 : stem.size() - 1)) +
         std::string(kScanParameterExtension);
}

bool Load_SCA(const std::string& FileName, TSCA& T, std::string* whyNot, HeaderValues* fields,
              std::string_view dataExtension) {
  std::string parameterName = ScanParameterFile(FileName);
  // The image first: a name that names nothing is told as such (an error,
  // as for every image that cannot be opened), not as a missing parameter
  // file.
  InputFile data(FileName + std::string(dataExtension));
  std::string reason;
  auto parameterFile = OpenParameterFile(parameterName, &reason);
  if (!parameterFile) {
    if (whyNot) *whyNot = FileProblem(parameterName, "parameter file: " + reason);
    return false;
  }
  const ScanParameters parameters = ReadParameters(*parameterFile);

  CheckData(data, parameters);

  // Filled aside and handed over only once complete, so that a failure never
  // leaves T with sizes its samples do not match.
  TSCA record;
  record.XWert = FindEinheit(static_cast<float>(parameters.XRange / 1e9));
  record.YWert = FindEinheit(static_cast<float>(parameters.YRange / 1e9));
  record.Resize(parameters.Columns, parameters.Rows);
  ReadSamples(data, record);
  // The Z range of version 2.0 spans the 65536 values of the samples.
  if (parameters.Version >= 2.0 && parameters.ZRange > 0)
    record.ZStep = ScaledDecimal(std::to_string(parameters.ZRange), -9).value_or(0) / 65535;
  if (fields) {
    *fields = {{kScanVersion, parameters.Version},
               {kScanColumns, std::int64_t{parameters.Columns}},
               {kScanRows, std::int64_t{parameters.Rows}},
               {kScanXRange, std::int64_t{parameters.XRange}},
               {kScanYRange, std::int64_t{parameters.YRange}}};
    if (parameters.Version >= 2.0) {
      fields->push_back({kScanDepth, std::int64_t{parameters.Depth}});
      fields->push_back({kScanZRange, std::int64_t{parameters.ZRange}});
    }
    if (parameters.hasLine7) {
      fields->push_back({kScanXMin, std::int64_t{parameters.XMin}});
      fields->push_back({kScanYMin, std::int64_t{parameters.YMin}});
      if (parameters.Version >= 2.0)
        fields->push_back({kScanZValue, std::int64_t{parameters.ZValue}});
    }
  }
  T = std::move(record);
  return true;
}

ReadResult ReadSCAN(const ReadRequest& request) {
  const SplitFileName split = SplitName(request.path);
  const std::string stem = split.Path + split.Name;
  ReadResult result;
  std::string whyNot;
  if (!Load_SCA(stem, result.record.emplace<TSCA>(), &whyNot,
                request.wantFields ? &result.fields : nullptr,
                std::string_view(request.path).substr(stem.size())))
    throw CannotRead(std::move(whyNot));
  return result;
}

namespace {
constexpr std::string_view kScanExtensions[] = {kScanDataExtension};
}  // namespace

const FormatDeclaration kScanFormat{
    .name = "SCAN image",
    .extensions = kScanExtensions,
    .kind = DataKind::Word,
    .read = ReadSCAN,
    .samples = "16-bit heights",
    .rangeText = [](double min, double max, bool) -> std::optional<std::string> {
      return RawRangeText(std::llround(max - min));
    },
    .companion = kScanParameterExtension,
    .mime = {.type = "application/x-scan-spm-image",
             .comment = "SCAN probe-microscope image",
             .note = "\".dat\" is used by countless programs: a low weight lets any other\n"
                     "registered type of \".dat\" files win.",
             .globWeight = 10},
    .dialog = {.position = 2, .label = "SCAN Bilder"},
    .manual =
        "SCAN image; its parameters come from the\n.B .sca\nfile named like the image "
        "without its last character\n.RI ( scan01b.dat\ntakes\n.IR scan01.sca ),\n"
        "so that the images of one scan share one parameter file.\nGives\n"
        ".IR NAME .dat.stp .",
    .generator = "scan",
    .example = "scan01b.dat",
};

}  // namespace rastelo
