// Unit texts, number texts and file-name splitting.

#include <gtest/gtest.h>

#include <cmath>

#include "expecterror.h"
#include "heightmap/errors.h"
#include "heightmap/filename.h"
#include "heightmap/findeinheit.h"
#include "heightmap/numbers.h"

namespace rastelo {
namespace {

using testing::ExpectError;

// The unit follows the signed value, so a negative length falls through to pm whatever its size:
// -3e-8 m is -30 nm but prints as -30000.00 pm. Lengths above the micrometre range stay in
// micrometres, as 2 m does.
TEST(FindEinheit, PicksTheUnitAndPrintsTwoDecimals) {
  struct Case {
    float metres;
    // The micro sign is the single byte B5, not UTF-8; the escape ends before "m" because that is
    // no hex digit.
    const char* text;
  } cases[] = {
      {0.0f, "0.00 pm"},      {1e-5f, "10.00 \xB5m"},   {1.2345e-6f, "1.23 \xB5m"},
      {1.5e-7f, "150.00 nm"}, {2.5e-9f, "2.50 nm"},     {5e-10f, "500.00 pm"},
      {1e-6f, "1000.00 nm"},  // the float nearest to 1e-6 lies just below it
      {1e-9f, "1000.00 pm"},  {-3e-8f, "-30000.00 pm"}, {2.0f, "2000000.00 \xB5m"},
  };
  for (const auto& c : cases) EXPECT_EQ(FindEinheit(c.metres), c.text) << c.metres;
}

// An empty optional means refusal: 2147483648, one past the largest int32, gives no value instead
// of wrapping to a negative one.
TEST(Numbers, IntegersAllowLeadingBlanksAndASignButNothingAfter) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"256", 256},
      {" \t-12", -12},
      {"+7", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", {}},
      {"12 ", {}},
      {"", {}},
      {"-", {}},
      {"1.5", {}},
      {"0x10", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(Numbers, InvalidNumbersRaiseTheConversionMessage) {
  // The message quotes the text untrimmed, leading blank included.
  EXPECT_EQ(ExpectError<ConvertError>([] { StrToInt(" 12a"); }), "\" 12a\" is an invalid integer");
  EXPECT_EQ(ExpectError<ConvertError>([] { StrToFloat("0,5"); }), "\"0,5\" is an invalid float");
}

// Out-of-range exponents are still numbers, 1e400 becoming infinity and 1e-400 zero, while the
// words "inf" and "nan" are refused.
TEST(Numbers, FloatsTakeDotExponentAndSurroundingBlanks) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {" 1.5E-5 ", 1.5e-5}, {"-2", -2.0},    {"+.5", 0.5}, {"3e2\r", 300.0},
      {"1e400", HUGE_VAL},  {"1e-400", 0.0}, {"nan", {}},  {"inf", {}},
      {"1.0.0", {}},        {"", {}},        {"--1", {}},  {"1 2", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseFloat(c.text), c.value) << '"' << c.text << '"';
}

// The extension starts at the last dot of the whole path, even one inside a folder name, so
// "/my.folder/file" yields ".folder/file" and an empty name.
TEST(FileName, SplitsFolderNameAndLowerCasedExtension) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    const char* extension;
  } cases[] = {
      {"/data/scan01.TF0", "/data/", "scan01", ".tf0"},
      {"/data/a.b.plt", "/data/", "a.b", ".plt"},
      {"relative.stp", "", "relative", ".stp"},
      {"/data/NoDot", "/data/", "", "/data/nodot"},  // no "." at all: the whole path
      {"/data/.hidden", "/data/", "", ".hidden"},
      {"/my.folder/file", "/my.folder/", "", ".folder/file"},
  };
  for (const auto& c : cases) {
    auto split = SplitName(c.path);
    EXPECT_EQ(split.Path, c.folder) << c.path;
    EXPECT_EQ(split.Name, c.name) << c.path;
    EXPECT_EQ(split.Extension, c.extension) << c.path;
  }
  EXPECT_EQ(JoinPath("/out", "a"), "/out/a");
  // The slash is added unconditionally, so a folder that already ends in one gets two.
  EXPECT_EQ(JoinPath("/out/", "a"), "/out//a");
}

}  // namespace
}  // namespace rastelo
