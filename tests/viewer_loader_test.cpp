// The viewer's loader without a window: every kind of file becomes a matrix
// of heights 0..1, column index first, with its axis texts and height factor;
// flat, empty and unreadable files never divide by zero or read outside the
// grid.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "fixtures.h"
#include "heightmap/filename.h"
#include "heightmap/findeinheit.h"
#include "heightmap/finiterange.h"
#include "heightmap/lengthtext.h"
#include "heightmap/numbers.h"
#include "readers/physicalscale.h"
#include "testutil.h"
#include "tools/generators.h"
#include "viewer/showfile.h"

namespace rastelo {
namespace {

using testing::GenerateAndRead;
using testing::ReadSample;
using testing::TempDir;

// The height of one sample as the normalisation defines it, worked out in
// extended precision from the record.
template <typename T>
float Expected(const THeightMap<T>& record, std::int32_t x, std::int32_t y) {
  // Max is widened before the subtraction, so the whole range is computed in long double: for
  // 32-bit samples Max - Min can reach 4294967295, which overflows std::int32_t. The range must
  // not be zero, so callers check that Max and Min differ first.
  const long double range = static_cast<long double>(record.Max) - record.Min;
  // The record is indexed row first, (y, x), while the viewer's matrix is indexed column first,
  // (x, y). Swapping the two here would compare different samples.
  return static_cast<float>((static_cast<long double>(record(y, x)) - record.Min) / range);
}

// The matrix holds exactly the image's columns and rows.
void ExpectImageSize(const ViewerImage& image) {
  EXPECT_EQ(image.Matrix.Columns(), image.MXSize);
  EXPECT_EQ(image.Matrix.Rows(), image.MYSize);
}

TEST(ViewerLoader, EveryKindNormalisesItsRecordColumnFirst) {
  for (const gen::Generator& generator : gen::kGenerators) {
    SCOPED_TRACE(generator.kind);
    TempDir dir;
    const ReadSample sample = GenerateAndRead(generator, dir / "image", 37, 21);
    const std::string& file = sample.file;
    const ReaderEntry* reader = sample.reader;
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(sample.read);

    const std::optional<ViewerImage> image = LoadViewerImage(file, {});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->MXSize, 37);
    EXPECT_EQ(image->MYSize, 21);
    ExpectImageSize(*image);
    std::visit(
        [&](const auto& data) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(data)>, std::monostate>) {
            ASSERT_NE(data.Max, data.Min);
            float lowest = 1, highest = 0;
            for (std::int32_t y = 1; y <= 21; ++y)
              for (std::int32_t x = 1; x <= 37; ++x) {
                const float h = image->Matrix(x, y);
                if (std::is_floating_point_v<typename std::decay_t<decltype(data)>::Sample>)
                  ASSERT_FLOAT_EQ(h, Expected(data, x, y)) << x << ", " << y;
                else
                  ASSERT_EQ(h, Expected(data, x, y)) << x << ", " << y;
                lowest = std::min(lowest, h);
                highest = std::max(highest, h);
              }
            EXPECT_EQ(lowest, 0.0f);  // the extremes span the whole height
            EXPECT_EQ(highest, 1.0f);

            if (reader->viewer == ViewerScaling::Texts) {
              // Texts as read, but bare metres (an STP file of heights) as lengths are shown.
              const auto shown = [](const std::string& text) {
                const auto split = SplitNumberAndUnit(text);
                if (!split || LengthUnitPower(split->unit) != 0) return text;
                return FindEinheit(static_cast<float>(*LengthInMetres(text, false)));
              };
              EXPECT_EQ(image->XScale, shown(data.XWert));
              EXPECT_EQ(image->YScale, shown(data.YWert));
              EXPECT_EQ(image->ZScale, data.ZWert);
              EXPECT_EQ(image->Faktor, 10.0f);
            } else {
              // Metres, bare or with their unit; heights of 16-bit steps
              // (WSxM topography) in metres by the record's step.
              const double x = ExtentInMetres(data.XWert), y = ExtentInMetres(data.YWert);
              const double range = (double(data.Max) - double(data.Min)) * MetresPerSample(data);
              EXPECT_EQ(image->XScale, FindEinheit(static_cast<float>(x)));
              EXPECT_EQ(image->YScale, FindEinheit(static_cast<float>(y)));
              EXPECT_EQ(image->ZScale, FindEinheit(static_cast<float>(range)));
              EXPECT_FLOAT_EQ(image->Faktor, static_cast<float>(x / range));
            }
          }
        },
        sample.record);
  }
}

TEST(ViewerLoader, AfmExtentsBecomeUnitTextsAndTheTrueAspectRatio) {
  TempDir dir;
  // X 1 µm, Y 0.5 µm, heights from 1 to 4 nm.
  testing::WriteAfm(dir / "a.plt", 2, 2, {"1E-9", "4E-9", "2E-9", "3E-9"});
  const auto image = LoadViewerImage(dir / "a.plt", {});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->XScale, FindEinheit(1e-6f));
  EXPECT_EQ(image->YScale, "500.00 nm");
  EXPECT_EQ(image->ZScale, "3.00 nm");
  // With 1 µm of width over 3 nm of height the factor is about 333.3.
  EXPECT_FLOAT_EQ(image->Faktor, 1e-6f / 3e-9f);  // x extent over height range
  // Sorting makes the check independent of which cell each sample lands in. With a minimum of 1 nm
  // and a range of 3 nm, the samples 1, 2, 3 and 4 nm become 0, 1/3, 2/3 and 1.
  float values[4] = {image->Matrix(1, 1), image->Matrix(2, 1), image->Matrix(1, 2),
                     image->Matrix(2, 2)};
  std::sort(values, values + 4);
  EXPECT_FLOAT_EQ(values[0], 0.0f);
  EXPECT_FLOAT_EQ(values[1], 1.0f / 3);
  EXPECT_FLOAT_EQ(values[2], 2.0f / 3);
  EXPECT_FLOAT_EQ(values[3], 1.0f);
}

TEST(ViewerLoader, AnImageOf3ColumnsAnd2RowsFillsMatrix1To3By1To2) {
  TempDir dir;
  testing::WriteScala(dir / "s", ".tf0", 3, 2, {0, 10, 20, 30, 40, 50});
  const auto image = LoadViewerImage(dir / "s.tf0", {});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->MXSize, 3);
  EXPECT_EQ(image->MYSize, 2);
  EXPECT_EQ(image->Matrix.Columns(), 3);
  EXPECT_EQ(image->Matrix.Rows(), 2);
  ExpectImageSize(*image);
  // The sum does not depend on the order in which the samples fill the cells: (0 + 10 + 20 + 30 +
  // 40 + 50) / 50 = 3.
  float sum = 0;
  for (int x = 1; x <= 3; ++x)
    for (int y = 1; y <= 2; ++y) sum += image->Matrix(x, y);
  EXPECT_FLOAT_EQ(sum, 3.0f);  // 0, 0.2, 0.4, 0.6, 0.8, 1
}

// Flat images of any level lie flat on the floor: no division by zero.
TEST(ViewerLoader, FlatImagesOfAnyLevelGiveZerosAndAFiniteFactor) {
  struct Case {
    const char* name;
    // Writes the files of the case into the directory and returns the path to load. The lambdas
    // below capture nothing, which is what lets them convert to this plain function pointer.
    std::string (*write)(const TempDir&);
    float faktor;
  };
  const Case cases[] = {
      {"scala at 0",
       [](const TempDir& d) {
         testing::WriteScala(d / "z", ".tb0", 3, 2, {0, 0, 0, 0, 0, 0});
         return d / "z.tb0";
       },
       10},
      {"scala at -7",
       [](const TempDir& d) {
         testing::WriteScala(d / "z", ".tf1", 2, 2, {-7, -7, -7, -7});
         return d / "z.tf1";
       },
       10},
      {"scan at 0",
       [](const TempDir& d) {
         return testing::WriteScan(d / "scan0", 2, 2, {0, 0, 0, 0});
       },
       10},
      {"scan at 500",
       [](const TempDir& d) {
         return testing::WriteScan(d / "scan0", 2, 2, {500, 500, 500, 500});
       },
       10},
      {"afm at 5 nm",
       [](const TempDir& d) {
         testing::WriteAfm(d / "f.plt", 2, 1, {"5E-9", "5E-9"});
         return d / "f.plt";
       },
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new directory because the cases reuse file names such as "scan0" and "z".
    TempDir dir;
    const auto image = LoadViewerImage(c.write(dir), {});
    ASSERT_TRUE(image);
    // Without this check an image with no columns would skip the loops below and pass with no
    // height compared.
    ASSERT_GT(image->MXSize, 0);
    for (int x = 1; x <= image->MXSize; ++x)
      for (int y = 1; y <= image->MYSize; ++y) EXPECT_EQ(image->Matrix(x, y), 0.0f);
    EXPECT_EQ(image->Faktor, c.faktor);
  }
}

TEST(ViewerLoader, IntegerSamplesKeepTheirSignOrLackOfIt) {
  TempDir dir;
  // SCAN samples are unsigned: 65535 is the top, not -1.
  const auto scan = LoadViewerImage(testing::WriteScan(dir / "scan0", 2, 1, {0, 65535}), {});
  ASSERT_TRUE(scan);
  EXPECT_EQ(std::max(scan->Matrix(1, 1), scan->Matrix(2, 1)), 1.0f);
  EXPECT_EQ(std::min(scan->Matrix(1, 1), scan->Matrix(2, 1)), 0.0f);
  // SCALA topography samples are signed.
  testing::WriteScala(dir / "t", ".tb1", 3, 1, {-32768, 0, 32767});
  const auto scala = LoadViewerImage(dir / "t.tb1", {});
  ASSERT_TRUE(scala);
  float values[] = {scala->Matrix(1, 1), scala->Matrix(2, 1), scala->Matrix(3, 1)};
  std::sort(values, values + 3);
  EXPECT_EQ(values[0], 0.0f);
  // 0 lies 32768 above the minimum in a range of 65535, just over the middle. Read as unsigned,
  // the samples would be 32768, 0 and 32767, and the middle height would be 32767 / 32768 instead.
  EXPECT_EQ(values[1], static_cast<float>(32768.0 / 65535.0));
  EXPECT_EQ(values[2], 1.0f);
}

TEST(ViewerLoader, ThirtyTwoBitDifferencesAreExact) {
  TSTPLong record;
  record.Resize(3, 1);
  record.Data = {std::numeric_limits<std::int32_t>::min(), 0,
                 std::numeric_limits<std::int32_t>::max()};
  // No reader is involved here, so the test sets the extremes that NormaliseInto expects to find
  // in the record.
  record.Min = record.Data[0];
  record.Max = record.Data[2];
  TSINGLE matrix;
  NormaliseInto(record, matrix);
  EXPECT_EQ(matrix(1, 1), 0.0f);
  // The distance from the minimum is 2^31 and the range is 2^32 - 1. Neither fits in a signed
  // 32-bit integer, so both differences have to be formed in a wider type.
  EXPECT_EQ(matrix(2, 1), static_cast<float>(2147483648.0 / 4294967295.0));
  EXPECT_EQ(matrix(3, 1), 1.0f);

  record.Data = {9, 9, 9};  // flat photon counts: no division by zero
  record.Min = record.Max = 9;
  // The matrix is reused on purpose: this cell held about 0.5 after the first call, so a zero
  // proves that the second call rewrote it.
  NormaliseInto(record, matrix);
  EXPECT_EQ(matrix(2, 1), 0.0f);
}

// Samples that are no finite number have no height: they are holes (NaN),
// left out of the range that the others are normalised with, and the
// height caption and factor come from the finite samples.
TEST(ViewerLoader, NonFiniteSamplesAreHolesOutsideTheRange) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> samples;
    // These may be infinite, and then they cannot serve for normalising: (3 - 1) / inf would
    // flatten a finite sample to 0, and a minimum of -inf would give inf / inf, which is NaN.
    double min, max;             // as the reader found them
    std::vector<float> heights;  // NaN: a hole
  };
  const float hole = std::numeric_limits<float>::quiet_NaN();
  // In the third case the finite samples are 3, 5 and 4, so the range is 3 to 5 and 4 becomes (4 -
  // 3) / 2 = 0.5. With nothing finite there is no range, and each sample becomes a hole.
  const Case cases[] = {
      {"+Inf", {1, inf, 3, 2}, 1, inf, {0, hole, 1, 0.5f}},
      {"-Inf", {1, -inf, 3, 2}, -inf, 3, {0, hole, 1, 0.5f}},
      {"both and NaN", {nan, inf, 3, -inf, 5, 4}, -inf, inf, {hole, hole, 0, hole, 1, 0.5f}},
      {"nothing finite", {inf, -inf, nan}, -inf, inf, {hole, hole, hole}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSTPDouble record;
    record.Resize(static_cast<std::int32_t>(c.samples.size()), 1);
    std::copy(c.samples.begin(), c.samples.end(), record.Data.begin());
    record.Min = c.min;
    record.Max = c.max;
    TSINGLE matrix;
    NormaliseInto(record, matrix);
    for (std::size_t x = 0; x < c.heights.size(); ++x) {
      const float h = matrix(static_cast<std::int32_t>(x) + 1, 1);
      // NaN compares unequal even to itself, so an expected hole needs isnan instead of EXPECT_EQ.
      if (std::isnan(c.heights[x]))
        EXPECT_TRUE(std::isnan(h)) << x << ": " << h;
      else
        EXPECT_EQ(h, c.heights[x]) << x;
    }
  }

  // An AFM file with one sample of 1e999 and one of -1e999: heights from 1
  // to 3 nm, so 2 nm of height range over 1 um of width.
  TempDir dir;
  // 1e999 exceeds the largest double, about 1.8e308. The two finite samples stand in column 1, so
  // column 2 must consist of holes, and the factor is 1e-6 / 2e-9 = 500.
  testing::WriteAfm(dir / "spike.plt", 2, 2, {"1E-9", "1e999", "3E-9", "-1e999"});
  const auto image = LoadViewerImage(dir / "spike.plt", {});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->ZScale, "2.00 nm");
  EXPECT_FLOAT_EQ(image->Faktor, 1e-6f / 2e-9f);
  EXPECT_EQ(image->Matrix(1, 1), 0.0f);
  EXPECT_TRUE(std::isnan(image->Matrix(2, 1)));
  EXPECT_EQ(image->Matrix(1, 2), 1.0f);
  EXPECT_TRUE(std::isnan(image->Matrix(2, 2)));
}

TEST(FiniteRange, PassesOverNaNAndInfinities) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  TSTPDouble mixed;
  mixed.Resize(3, 2);
  // The first sample is NaN and the largest finite one comes last, so a search that starts from
  // the first sample unchecked, or stops early, gives a wrong range.
  mixed.Data = {nan, 4, -inf, -2, inf, 7.5};
  const FiniteRange range = FindFiniteRange(mixed);
  EXPECT_TRUE(range.any);
  EXPECT_EQ(range.min, -2);
  EXPECT_EQ(range.max, 7.5);
  TSTPDouble none;
  none.Resize(3, 1);
  none.Data = {nan, inf, -inf};
  // When no sample is finite, any is false, and callers have to test it before they use min or
  // max.
  EXPECT_FALSE(FindFiniteRange(none).any);
  TSTPWord shorts;
  shorts.Resize(4, 1);
  shorts.Data = {5, -32768, 32767, 0};
  EXPECT_EQ(FindFiniteRange(shorts).min, -32768);
  EXPECT_EQ(FindFiniteRange(shorts).max, 32767);
}

TEST(ViewerLoader, RecordsWithoutSamplesGiveAnEmptyMatrix) {
  TSTPDouble empty;
  TSINGLE matrix;
  NormaliseInto(empty, matrix);
  EXPECT_EQ(matrix.Columns(), 0);
  EXPECT_EQ(matrix.Rows(), 0);

  TSTPWord lying;  // sizes that its samples do not fill
  // The sizes are set directly and not through Resize, so the record claims 400 x 300 = 120000
  // samples but holds 12. NormaliseInto has to notice this before it reads, or it would run past
  // the end of Data.
  lying.SizeX = 400;
  lying.SizeY = 300;
  lying.Data.resize(12);
  NormaliseInto(lying, matrix);
  EXPECT_EQ(matrix.Columns(), 0);
  EXPECT_EQ(matrix.Rows(), 0);
}

TEST(ViewerLoader, UpperCaseExtensionsAreRecognised) {
  TempDir dir;
  const std::string stp = gen::GenerateStp(dir / "image", {});
  // Only the name changes and the content stays a valid STP file, so a failure to load points to
  // the handling of the extension's case.
  std::filesystem::rename(stp, dir / "IMAGE.STP");
  const auto image = LoadViewerImage(dir / "IMAGE.STP", {});
  ASSERT_TRUE(image);
  EXPECT_GT(image->MXSize, 0);
}

TEST(ViewerLoader, UnknownOrUnreadableFilesGiveNothingAndErrorsAreRaised) {
  TempDir dir;
  testing::WriteFile(dir / "notes.xyz", "hello");
  EXPECT_FALSE(LoadViewerImage(dir / "notes.xyz", {}));
  testing::WriteFile(dir / "alone.tf0", std::string(8, '\0'));  // no .par beside it
  EXPECT_FALSE(LoadViewerImage(dir / "alone.tf0", {}));
  testing::WriteFile(dir / "noise.pt3", std::string(100, 'x'));
  EXPECT_FALSE(LoadViewerImage(dir / "noise.pt3", {}));
  testing::WriteFile(dir / "short.plt", "AFM\r\n");
  EXPECT_THROW(LoadViewerImage(dir / "short.plt", {}), std::exception);
  // A missing image file is an error of its own, as for every image reader.
  EXPECT_THROW(LoadViewerImage(dir / "missing.stp", {}), Error);
}

}  // namespace
}  // namespace rastelo
