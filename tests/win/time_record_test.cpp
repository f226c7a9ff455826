// Local times from and to file times through the system's time zone. The
// test runs in a zone away from UTC (see the build), so a conversion in the
// wrong direction shows.
#include <windows.h>

#include "base/time_record.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tev {
namespace {

constexpr uint64_t kTicksPerSecond = 10000000;

// 100-ns units since 1601 of a UTC calendar time.
uint64_t FileTimeOf(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second,
                    uint32_t remainder) {
  SYSTEMTIME st = {year, month, 0, day, hour, minute, second, 0};
  FILETIME ft;
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  return ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) + remainder;
}

TEST(WinTimeRecordTest, LocalFieldsAgreeWithTheSystem) {
  TIME_ZONE_INFORMATION zone;
  GetTimeZoneInformation(&zone);
  ASSERT_NE(zone.Bias, 0);

  const uint64_t instants[] = {
      FileTimeOf(1980, 1, 1, 0, 0, 0, 0),          FileTimeOf(2000, 2, 29, 23, 30, 0, 1),
      FileTimeOf(2000, 3, 1, 12, 0, 59, 9999999),  FileTimeOf(2001, 2, 3, 4, 5, 6, 0),
      FileTimeOf(2038, 1, 19, 3, 14, 8, 5000000),  FileTimeOf(2100, 2, 28, 23, 59, 59, 0),
      FileTimeOf(2107, 12, 31, 22, 0, 0, 0),       FileTimeOf(9999, 6, 30, 1, 2, 3, 4),
  };
  for (uint64_t utc : instants) {
    FILETIME in = {static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)}, local;
    ASSERT_TRUE(FileTimeToLocalFileTime(&in, &local));
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
    uint64_t localTicks = (static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime;

    TimeRecord t;
    TimeFromFileTime(t, utc);
    EXPECT_EQ(t.year, st.wYear) << utc;
    EXPECT_EQ(t.month, st.wMonth) << utc;
    EXPECT_EQ(t.day, st.wDay) << utc;
    EXPECT_EQ(t.hour, st.wHour) << utc;
    EXPECT_EQ(t.minute, st.wMinute) << utc;
    EXPECT_EQ(t.second, st.wSecond) << utc;
    EXPECT_EQ(t.weekday, st.wDayOfWeek) << utc;
    EXPECT_EQ(t.remainder, localTicks % kTicksPerSecond) << utc;
    EXPECT_EQ(TimeToFileTime(t), utc) << utc;
  }
}

TEST(WinTimeRecordTest, YearDays) {
  // Local noon keeps the date whatever the zone's offset.
  const struct {
    uint32_t year, month, day, yearDay;
  } cases[] = {{2001, 3, 1, 59}, {2000, 3, 1, 60}, {1900, 12, 31, 364}, {2000, 12, 31, 365}, {2001, 1, 1, 0}};
  for (const auto& c : cases) {
    TimeRecord noon = {c.year, c.month, c.day, 12, 0, 0, 0, 0, 0};
    TimeRecord back;
    TimeFromFileTime(back, TimeToFileTime(noon));
    EXPECT_TRUE(TimesEqual(back, noon)) << c.year << "-" << c.month;
    EXPECT_EQ(back.yearDay, c.yearDay) << c.year << "-" << c.month;
  }
}

TEST(WinTimeRecordTest, DosTimesThroughFileTimes) {
  TimeRecord t = {};
  TimeFromDos(t, 0x2A4320A3u);  // 2001-02-03 04:05:06
  TimeRecord back;
  TimeFromFileTime(back, TimeToFileTime(t));
  EXPECT_EQ(TimeToDos(back), 0x2A4320A3u);
  EXPECT_EQ(back.weekday, 6u);  // a Saturday
  EXPECT_EQ(back.yearDay, 33u);
}

}  // namespace
}  // namespace tev
