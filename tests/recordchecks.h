#pragma once
// Checks of the records a reader fills in, for GoogleTest programs: all a
// reader read (sizes, samples, extremes and axis texts), and that a failed or
// refused read left the caller's record exactly as it was. Failures are
// reported at the caller's line.
//
// A test of bad input runs `ExpectFailedRead<Record>(load, {fragments})`:
// load(record) on a Sentinel record must raise an error whose message holds
// each fragment, and leave the record as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "expecterror.h"

namespace rastelo::testing {

// What a reader should have read: the sizes, every sample row by row (row 1
// first, each row from column 1), the extremes and the axis texts.
template <typename Sample>
struct ExpectedRecord {
  std::int32_t columns = 0;
  std::int32_t rows = 0;
  std::vector<Sample> samples;
  Sample min{};
  Sample max{};
  std::string xWert;
  std::string yWert;
  std::string zWert;
};

template <typename Record>
void ExpectRecord(const Record& record, const ExpectedRecord<typename Record::Sample>& expected,
                  std::source_location where = std::source_location::current()) {
  const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()),
                                     "the record read");
  ASSERT_TRUE(record.HoldsItsSizes());
  EXPECT_EQ(record.SizeX, expected.columns);
  EXPECT_EQ(record.SizeY, expected.rows);
  std::vector<typename Record::Sample> samples;
  for (std::int32_t row = 1; row <= record.SizeY; ++row)
    for (std::int32_t column = 1; column <= record.SizeX; ++column)
      samples.push_back(record(row, column));
  EXPECT_EQ(samples, expected.samples);
  EXPECT_EQ(record.Min, expected.min);
  EXPECT_EQ(record.Max, expected.max);
  EXPECT_EQ(record.XWert, expected.xWert);
  EXPECT_EQ(record.YWert, expected.yWert);
  EXPECT_EQ(record.ZWert, expected.zWert);
}

// A record with recognisable contents, for the tests of failed reads.
template <typename Record>
Record Sentinel() {
  Record record;
  record.Resize(1, 1);
  record.Data[0] = 42;
  record.Min = record.Max = 42;
  record.XWert = "caller X";
  record.YWert = "caller Y";
  record.ZWert = "caller Z";
  return record;
}

// Fails the test, at the caller's line, when `record` is no longer the
// Sentinel.
template <typename Record>
void ExpectUntouched(const Record& record,
                     std::source_location where = std::source_location::current()) {
  const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()),
                                     "the record a failed read must leave alone");
  EXPECT_EQ(record.SizeX, 1);
  EXPECT_EQ(record.SizeY, 1);
  ASSERT_EQ(record.Data.size(), 1u);
  EXPECT_EQ(record.Data[0], 42);
  EXPECT_EQ(record.Min, 42);
  EXPECT_EQ(record.Max, 42);
  EXPECT_EQ(record.XWert, "caller X");
  EXPECT_EQ(record.YWert, "caller Y");
  EXPECT_EQ(record.ZWert, "caller Z");
}

// Returns the message of the error, "" when none came.
template <typename Record, typename Load>
std::string ExpectFailedRead(Load&& load, std::initializer_list<std::string_view> fragments,
                             std::source_location where = std::source_location::current()) {
  Record record = Sentinel<Record>();
  const std::string message = ExpectError([&] { load(record); }, fragments, where);
  ExpectUntouched(record, where);
  return message;
}

}  // namespace rastelo::testing
