/*
 * Tests the run-time's calendar, where day 0 is 1899-12-30. TryEncodeDate turns a year, month and
 * day into a day number, and DecodeDate and DecodeDay turn numbers back into dates. The cases pin
 * known days and refuse impossible dates, walk every day from year 1 to 9999, and take the date
 * part of fractional and out-of-range values. They also decode under altered x87 and MXCSR
 * settings and check which values raise EInvalidOp.
 */
#include "runtime/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "runtime/exceptions.h"
#include "tests/platform/float_unit_state.h"

namespace {

struct TDate {
  int Year, Month, Day;
  bool operator==(const TDate&) const = default;
};

// The fields start at -1, so a field that DecodeDate leaves unset shows as -1.
TDate Decoded(double value) {
  TDate date{-1, -1, -1};
  rtl::DecodeDate(rtl::TDateTime(value), date.Year, date.Month, date.Day);
  return date;
}

TEST(Calendar, EncodeKnownDaysAndRefuseImpossibleOnes) {
  const struct {
    TDate Date;
    bool Valid;
    double Value;
  } cases[] = {
      {{1899, 12, 30}, true, 0},
      {{1, 1, 1}, true, -693593},
      {{2000, 1, 1}, true, 36526},
      {{2000, 2, 29}, true, 36585},   // divisible by 400: leap
      {{9999, 12, 31}, true, 2958465},
      {{1900, 2, 29}, false, 0},      // divisible by 100 only: not leap
      {{2023, 2, 29}, false, 0},
      {{2024, 4, 31}, false, 0},
      {{2024, 1, 0}, false, 0},
      {{2024, 0, 1}, false, 0},
      {{2024, 13, 1}, false, 0},
      {{0, 12, 31}, false, 0},
      {{10000, 1, 1}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Date.Year << "-" << c.Date.Month << "-" << c.Date.Day);
    // The value starts at -12345, so a refused date is seen to leave it as it was and an accepted
    // one to overwrite it.
    rtl::TDateTime date(-12345.0);
    EXPECT_EQ(rtl::TryEncodeDate(c.Date.Year, c.Date.Month, c.Date.Day, date), c.Valid);
    EXPECT_EQ(date.Value, c.Valid ? c.Value : -12345.0);  // untouched on failure
  }
}

// Every day of the calendar's range, encoded and decoded: consecutive days
// are consecutive numbers and each decodes to itself.
TEST(Calendar, EveryDayRoundTrips) {
  // This is the number of 0001-01-01. Each day that encodes must be one more than the last, so a
  // skipped, repeated or wrongly accepted day breaks the sequence. Every month is tried up to day
  // 31, and TryEncodeDate must refuse the days a month lacks.
  double expected = -693593;
  for (int year = 1; year <= 9999; ++year)
    for (int month = 1; month <= 12; ++month)
      for (int day = 1; day <= 31; ++day) {
        rtl::TDateTime date;
        if (!rtl::TryEncodeDate(year, month, day, date)) continue;
        ASSERT_EQ(date.Value, expected) << year << "-" << month << "-" << day;
        ASSERT_EQ(Decoded(date.Value), (TDate{year, month, day})) << date.Value;
        TDate byDay{-1, -1, -1};
        // DecodeDay takes an integral day count offset by rtl::DateDelta rather than a TDateTime,
        // so it is checked against the same day.
        rtl::DecodeDay(static_cast<std::int64_t>(expected) + rtl::DateDelta, byDay.Year, byDay.Month, byDay.Day);
        ASSERT_EQ(byDay, (TDate{year, month, day})) << date.Value;
        ++expected;
      }
  // The counter ends one past 9999-12-31 (2958465), so 2958465 + 693593 + 1 = 3652059 days were
  // accepted.
  EXPECT_EQ(expected, 2958466);
}

// Only whole days are kept, truncated toward zero after rounding to the millisecond. For example,
// 1.0 - 1e-10 is within a millisecond of 1 and so gives 1899-12-31. Values outside the encodable
// range still decode: to 10000-01-01 above it and to all zeros below 0001-01-01.
TEST(Calendar, DecodeTakesTheDatePartOfAnyValue) {
  const struct {
    double Value;
    TDate Date;
  } cases[] = {
      {0.75, {1899, 12, 30}},
      {-0.75, {1899, 12, 30}},           // truncated toward zero
      {-1.5, {1899, 12, 29}},
      {1.0 - 1e-10, {1899, 12, 31}},     // rounds to the next millisecond, the next day
      {2958466, {10000, 1, 1}},          // beyond the encodable range
      {-693593.5, {1, 1, 1}},
      {-693594, {0, 0, 0}},              // before the first day
      {-1e9, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(Decoded(c.Value), c.Date);
  }
}

// A host's x87 precision or rounding changes neither the day nor, once
// decoded, the host's own settings and flags.
TEST(Calendar, DecodeIsTheSameWhateverTheCallerSetTheUnitsTo) {
  using platform_test::TUnitState;
  const struct {
    const char* Name;
    TUnitState State;
  } callers[] = {
      {"precision 24", {0x007F, 0, 0x1F80}},     {"precision 53", {0x027F, 0, 0x1F80}},
      {"rounding down", {0x077F, 0, 0x3F80}},    {"rounding up", {0x0B7F, 0, 0x5F80}},
      {"rounding toward zero", {0x0F7F, 0, 0x7F80}},
  };
  const struct {
    double Value;
    TDate Date;
  } cases[] = {
      {43831.5, {2020, 1, 1}},
      {-693554, {1, 2, 9}},
      {-693553.25, {1, 2, 10}},
      {2958465.999, {9999, 12, 31}},
      {1.0 - 1e-10, {1899, 12, 31}},
  };
  // The test's own state is loaded again right after each decode, so the checks and the next case
  // run under it.
  const TUnitState saved = platform_test::ReadUnitState();
  for (const auto& caller : callers)
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << caller.Name << ", " << c.Value);
      TDate date{-1, -1, -1};
      platform_test::LoadUnitState(caller.State);
      rtl::DecodeDate(rtl::TDateTime(c.Value), date.Year, date.Month, date.Day);
      const TUnitState after = platform_test::ReadUnitState();
      platform_test::LoadUnitState(saved);
      EXPECT_EQ(date, c.Date);
      EXPECT_TRUE(after == caller.State);
    }
}

TEST(Calendar, DecodeRaisesOnValuesWithoutADate) {
  // -1e9 decodes to zeros in the previous test, while -2e14 raises here.
  for (const double value : {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -HUGE_VAL, 1e300, -2e14}) {
    SCOPED_TRACE(value);
    int y, m, d;
    EXPECT_THROW(rtl::DecodeDate(rtl::TDateTime(value), y, m, d), rtl::EInvalidOp);
  }
}

}  // namespace
