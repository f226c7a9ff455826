/*
 * Tests TimeRecord, a calendar record with a sub-second remainder in 100-ns units, against DOS
 * date/time words and 64-bit counts of 100-ns units since 1601. FileTimeOfUnix builds expected
 * counts from Unix seconds and MakeTime builds records with weekday and yearDay left zero.
 * ScopedTimeZone fixes the local zone for each test, since the file-time conversions give local
 * calendar fields.
 */
#include "base/time_record.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/scoped_time_zone.h"

namespace tev {
namespace {

using testing::ScopedTimeZone;

// 100-ns units since 1601 of a Unix time.
constexpr uint64_t FileTimeOfUnix(int64_t seconds, uint32_t remainder = 0) {
  // For Unix 0: (0 + 11644473600) × 10000000 = 116444736000000000; the remainder adds units below
  // one second.
  return static_cast<uint64_t>(seconds + 11644473600LL) * 10000000u + remainder;
}

TimeRecord MakeTime(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                    uint32_t second, uint32_t remainder = 0) {
  // Zeroing first leaves weekday and yearDay at 0 unless a test sets them.
  TimeRecord t = {};
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.remainder = remainder;
  return t;
}

TEST(TimeRecordTest, DosDateAndTime) {
  TimeRecord t = MakeTime(2001, 2, 3, 4, 5, 6);
  // Date 21 << 9 | 2 << 5 | 3 = 0x2A43 (years since 1980) and time 4 << 11 | 5 << 5 | 6 / 2 =
  // 0x20A3 (seconds halved) give 0x2A4320A3.
  EXPECT_EQ(TimeToDos(t), 0x2A4320A3u);
  // Starting from unrelated values shows TimeFromDos sets every date and time field and clears the
  // remainder.
  TimeRecord back = MakeTime(1, 1, 1, 1, 1, 1, 99);
  back.weekday = 5;
  TimeFromDos(back, 0x2A4320A3u);
  EXPECT_TRUE(TimesEqual(back, t));
  EXPECT_EQ(back.remainder, 0u);
  EXPECT_EQ(back.weekday, 5u);  // not set by the DOS form
  // Odd seconds cannot be stored: 7 reads back as 6.
  TimeFromDos(back, TimeToDos(MakeTime(2001, 2, 3, 4, 5, 7)));
  EXPECT_EQ(back.second, 6u);
  // 2107 is 1980 + 127, the last year the seven-bit year field can hold.
  TimeFromDos(back, TimeToDos(MakeTime(2107, 12, 31, 23, 59, 58)));
  EXPECT_TRUE(TimesEqual(back, MakeTime(2107, 12, 31, 23, 59, 58)));
}

TEST(TimeRecordTest, LeapYears) {
  const struct {
    uint32_t year;
    bool leap;
  } cases[] = {{1900, false}, {2000, true}, {2001, false}, {2004, true}, {2100, false}, {2400, true}};
  // The cases cover each branch of the rule: divisible by 4, a century year that is not divisible
  // by 400, and one that is.
  for (const auto& c : cases) EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
}

TEST(TimeRecordTest, CalendarFieldsFromFileTime) {
  // With UTC as the local zone the calendar fields match the Unix seconds directly.
  ScopedTimeZone zone("UTC0");
  const struct {
    int64_t unixSeconds;
    TimeRecord expected;
    uint32_t weekday;
    uint32_t yearDay;
  } cases[] = {
      {0, MakeTime(1970, 1, 1, 0, 0, 0), 4, 0},
      {983404800, MakeTime(2001, 3, 1, 0, 0, 0), 4, 59},  // March 1st, common year
      {951868800, MakeTime(2000, 3, 1, 0, 0, 0), 3, 60},  // March 1st, leap year
      {951825599, MakeTime(2000, 2, 29, 11, 59, 59), 2, 59},
      {4107542399, MakeTime(2100, 2, 28, 23, 59, 59), 0, 58},  // 2100 is not a leap year
      {4107542400, MakeTime(2100, 3, 1, 0, 0, 0), 1, 59},
      // The ends of the calendar the conversions accept.
      {-11644473600, MakeTime(1601, 1, 1, 0, 0, 0), 1, 0},
      {910670515199, MakeTime(30827, 12, 31, 23, 59, 59), 5, 364},
  };
  for (const auto& c : cases) {
    TimeRecord t;
    TimeFromFileTime(t, FileTimeOfUnix(c.unixSeconds));
    EXPECT_TRUE(TimesEqual(t, c.expected)) << c.unixSeconds << ": " << t.year << "-" << t.month
                                           << "-" << t.day << " " << t.hour << ":" << t.minute
                                           << ":" << t.second;
    // Weekday counts from Sunday as 0, so 1970-01-01, a Thursday, is 4; yearDay counts from 0, so
    // March 1st is 59, or 60 in a leap year.
    EXPECT_EQ(t.weekday, c.weekday) << c.unixSeconds;
    EXPECT_EQ(t.yearDay, c.yearDay) << c.unixSeconds;
    // Each case is also converted back, so both directions agree on every row.
    EXPECT_EQ(TimeToFileTime(c.expected), FileTimeOfUnix(c.unixSeconds)) << c.unixSeconds;
  }
}

TEST(TimeRecordTest, LocalTimeFollowsTheZoneAndItsSummerTime) {
  ScopedTimeZone zone(testing::kCentralEurope);
  // 2021-07-01 12:00:00.1234567 UTC is 14:00 summer time; 2021-01-15 12:00 UTC is 13:00.
  const uint64_t summer = FileTimeOfUnix(1625140800, 1234567);
  const uint64_t winter = FileTimeOfUnix(1610712000);
  TimeRecord t;
  TimeFromFileTime(t, summer);
  EXPECT_TRUE(TimesEqual(t, MakeTime(2021, 7, 1, 14, 0, 0, 1234567)));
  // The remainder 1234567 survives the round trip, and the two-hour summer offset is undone
  // exactly, like the one-hour winter offset below.
  EXPECT_EQ(TimeToFileTime(t), summer);
  TimeFromFileTime(t, winter);
  EXPECT_TRUE(TimesEqual(t, MakeTime(2021, 1, 15, 13, 0, 0)));
  EXPECT_EQ(TimeToFileTime(t), winter);
}

TEST(TimeRecordTest, InvalidAndEmptyRecords) {
  ScopedTimeZone zone("UTC0");
  // Month 13, February 29th of a common year and hour 24 are each rejected with 0.
  EXPECT_EQ(TimeToFileTime(MakeTime(2001, 13, 1, 0, 0, 0)), 0u);
  EXPECT_EQ(TimeToFileTime(MakeTime(2001, 2, 29, 0, 0, 0)), 0u);
  EXPECT_EQ(TimeToFileTime(MakeTime(2001, 1, 1, 24, 0, 0)), 0u);
  EXPECT_NE(TimeToFileTime(MakeTime(2000, 2, 29, 0, 0, 0)), 0u);

  TimeRecord none = {};
  EXPECT_EQ(TimeToFileTime64(none), 0u);
  TimeRecord real = MakeTime(1999, 5, 6, 7, 8, 9);
  // A record that is all zero is never newer than a real one.
  EXPECT_FALSE(IsNewer(none, real));
  EXPECT_TRUE(IsNewer(real, none));
  EXPECT_FALSE(IsNewer(real, real));
  EXPECT_TRUE(IsNewerOrEqual(real, real));
  TimeRecord later = real;
  later.remainder = 1;
  // The remainder takes part in ordering: one unit more makes the record newer.
  EXPECT_TRUE(IsNewer(later, real));
  EXPECT_FALSE(IsNewerOrEqual(real, later));
  later = real;
  later.weekday = 3;  // only the date, the time and the remainder count
  EXPECT_TRUE(TimesEqual(later, real));

  // Starting storage at 1 makes the write visible when the record is real.
  uint64_t storage = 1;
  EXPECT_EQ(FileTimeOrNone(nullptr, &storage), nullptr);
  EXPECT_EQ(FileTimeOrNone(&none, &storage), nullptr);
  EXPECT_EQ(FileTimeOrNone(&real, &storage), &storage);
  EXPECT_EQ(storage, TimeToFileTime(real));
}

}  // namespace
}  // namespace tev
