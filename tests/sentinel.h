#pragma once
// A record with recognisable contents, for tests that a failed or refused
// read leaves the caller's record exactly as it was: sizes, samples,
// extremes and axis texts.

#include <gtest/gtest.h>

#include <source_location>

namespace rastelo::testing {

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

}  // namespace rastelo::testing
