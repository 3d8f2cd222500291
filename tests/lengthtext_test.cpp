// Length texts read as the double nearest to what they say, and written with
// the digits that read back as the same double.

#include "heightmap/lengthtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace rastelo {
namespace {

// The reference is std::stod on the same decimal digits with the exponent written in the text, so
// the value is rounded once. Dividing by 1e6 afterwards would round a second time and can miss by
// one unit in the last place.
TEST(LengthText, EveryTwoDecimalMicrometreTextIsCorrectlyRounded) {
  // 1.88 / 1e6 is 1.8799999999999998e-06; the text means 1.88e-06.
  EXPECT_EQ(*LengthInMetres(" 1.88 \xB5m", false), 1.88e-6);
  int wrong = 0;
  // Counting in whole hundredths keeps the texts exact: 12345 gives "123.45 µm" and "123.45e-6",
  // and the last one is 999.99.
  for (int hundredths = 0; hundredths < 100000; ++hundredths) {
    char text[32], exact[32];
    std::snprintf(text, sizeof text, "%d.%02d \xB5m", hundredths / 100, hundredths % 100);
    std::snprintf(exact, sizeof exact, "%d.%02de-6", hundredths / 100, hundredths % 100);
    // Misses are summed so that a regression gives one failure, not up to 100000.
    wrong += *LengthInMetres(text, false) != std::stod(exact);
  }
  EXPECT_EQ(wrong, 0);
}

TEST(LengthText, UnitsAndTheirPowers) {
  struct Case {
    const char* text;
    bool bare;
    std::optional<double> metres;
  } cases[] = {
      {" 160.000000 nm", false, 1.6e-7},
      {"2 um", false, 2e-6},
      {"2 \xC2\xB5m", false, 2e-6},
      {"5 \xC5", false, 5e-10},
      {"3 mm", false, 3e-3},
      {"1.5e3 pm", false, 1.5e-9},
      {"1E-5", true, 1e-5},
      {"1E-5", false, std::nullopt},
      {"38 a.u.", false, std::nullopt},
      {"nm", false, std::nullopt},
      {"-2.5 nm", false, -2.5e-9},
      {"1e400 m", false, HUGE_VAL},
  };
  // Compares optionals: an overflowing "1e400 m" must hold infinity, while a refused text must
  // hold nothing.
  for (const Case& c : cases) EXPECT_EQ(LengthInMetres(c.text, c.bare), c.metres) << c.text;
}

TEST(LengthText, ShortestTextsReadBackAsTheirDouble) {
  EXPECT_EQ(ShortestText(1.7322245e-08), "1.7322245e-08");
  EXPECT_EQ(ShortestText(-0.0), "0");
  // The second argument is a power of ten: 3.2e-7 m in units of 1e-9 m is "320".
  EXPECT_EQ(ShortestTextIn(3.2e-7, -9), "320");
  EXPECT_EQ(ShortestTextIn(1.5e-12, -9), "0.0015");
  EXPECT_EQ(ShortestTextIn(-6.8402330399999e-8, -9), "-68.402330399999");
  for (const double metres : {1.6e-7, 1.2345678901234567e-6, 3.7244e-12, 1e-30, 7.5e-5})
    EXPECT_EQ(*ScaledDecimal(ShortestTextIn(metres, -9), -9), metres) << metres;
}

}  // namespace
}  // namespace rastelo
