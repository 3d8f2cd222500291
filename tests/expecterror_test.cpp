// The checks of expected errors and failed reads must fail the test whenever
// the error is missing or not the one asked for, or the record was changed;
// else every test built on them passes blind.

#include "expecterror.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "heightmap/errors.h"
#include "heightmap/record.h"
#include "recordchecks.h"

namespace rastelo {
namespace {

using testing::CatchError;
using testing::ExpectError;
using testing::ExpectFailedRead;

// Raises a plain Error, not a ConvertError. The file name is put in front in quotes, so the
// message reads "scan.plt": file ends in row 2, with the quotes around the name only.
void RaiseFileError() {
  ThrowFileError("scan.plt", "file ends in row 2");
}
// ConvertError derives from Error, so this one helper serves both as an accepted Error and as the
// kind excluded by a second type argument.
void RaiseConvertError() {
  throw ConvertError("\"x\" is an invalid float");
}

TEST(ExpectError, FailsWhenTheErrorIsNotTheOneAskedFor) {
  struct Case {
    const char* what;
    std::function<void()> check;
    const char* failure;  // a part of the failure GoogleTest reports
  } cases[] = {
      {"no error", [] { ExpectError([] {}); }, "got no error"},
      {"another type", [] { ExpectError([] { throw std::runtime_error("disk full"); }); },
       "got a std::runtime_error: disk full"},
      {"a base of the wanted type", [] { ExpectError<ConvertError>(RaiseFileError); },
       "expected a rastelo::ConvertError, got a rastelo::Error"},
      {"a fragment missing",
       [] {
         // "row 2" is in the message and "column 3" is not, so just one failure is reported, and
         // it names the missing fragment.
         ExpectError(RaiseFileError, {"row 2", "column 3"});
       },
       "lacks \"column 3\""},
      {"the file not named", [] { ExpectError(RaiseFileError, {"other.plt"}); },
       "lacks \"other.plt\""},
      {"an unwanted kind", [] { ExpectError<Error, ConvertError>(RaiseConvertError); },
       "not a rastelo::ConvertError, got a rastelo::ConvertError"},
      {"no error to catch", [] { CatchError([] {}); }, "got no error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The macro catches the failures of the check and passes only if there is exactly one,
    // nonfatal, whose text contains c.failure. A check that stays silent or complains twice fails
    // here.
    EXPECT_NONFATAL_FAILURE(c.check(), c.failure);
  }
}

TEST(ExpectError, ReturnsTheMessageOfTheErrorAskedFor) {
  EXPECT_EQ(ExpectError(RaiseFileError, {"scan.plt", "row 2"}), "\"scan.plt\": file ends in row 2");
  // A derived type is an Error too.
  EXPECT_EQ(ExpectError(RaiseConvertError), "\"x\" is an invalid float");
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((ExpectError<Error, ConvertError>(RaiseFileError)), "\"scan.plt\": file ends in row 2");
  const std::optional<ConvertError> error = CatchError<ConvertError>(RaiseConvertError);
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->what(), "\"x\" is an invalid float");
}

TEST(ExpectFailedRead, FailsWhenTheReadSucceedsOrChangesTheRecord) {
  struct Case {
    const char* what;
    std::function<void(TSTPLong&)> read;
    const char* failure;
  } cases[] = {
      {"no error", [](TSTPLong&) {}, "got no error"},
      {"samples changed",
       [](TSTPLong& record) {
         // The change must come before the error: after it, the line would not run and the record
         // would be unchanged.
         record.Data[0] = 7;
         RaiseFileError();
       },
       "record.Data[0]"},
      {"a size changed",
       [](TSTPLong& record) {
         record.SizeX = 2;
         RaiseFileError();
       },
       "record.SizeX"},
      {"a text changed",
       [](TSTPLong& record) {
         record.ZWert = "3 nm";
         RaiseFileError();
       },
       "record.ZWert"},
      {"extremes changed",
       [](TSTPLong& record) {
         record.Max = 0;
         RaiseFileError();
       },
       "record.Max"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Exactly one failure is allowed here too, so each case either raises nothing or changes a
    // single field.
    EXPECT_NONFATAL_FAILURE(ExpectFailedRead<TSTPLong>(c.read, {}), c.failure);
  }
  // With the record untouched and the error raised, the check passes and hands back the whole
  // message.
  EXPECT_EQ(ExpectFailedRead<TSTPLong>([](TSTPLong&) { RaiseFileError(); }, {"row 2"}),
            "\"scan.plt\": file ends in row 2");
}

}  // namespace
}  // namespace rastelo
