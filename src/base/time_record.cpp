/*
 * Converts between calendar records, packed DOS date-times and 64-bit file times, using day counts
 * since 1601-01-01 in the proleptic Gregorian calendar. File times pass through the system's
 * local/UTC conversion, so the records hold local time. Newer/older comparisons are made on file
 * times.
 */
#include "base/time_record.h"

#include "base/divide.h"
#include "base/sys/time.h"

namespace tev {

namespace {

// DaysInMonth and the year-day count add February's leap day.
constexpr uint8_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr uint32_t kTicksPerSecond = 10000000;
constexpr uint32_t kSecondsPerDay = 86400;
// Days from 0000-03-01 (the civil-day count's origin) to 1601-01-01.
constexpr uint32_t kDaysTo1601 = 584694;

uint32_t DaysInMonth(uint32_t year, uint32_t month) {
  return kDaysInMonth[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// Days since 1601-01-01 of a proleptic Gregorian date (years 1601..30827:
// every count fits 32 bits).
uint32_t DaysFrom1601(uint32_t year, uint32_t month, uint32_t day) {
  // Years start in March so that the leap day ends the year: January and February count with the
  // year before.
  uint32_t y = year - (month <= 2 ? 1 : 0);
  uint32_t era = y / 400;
  uint32_t yearOfEra = y - era * 400;
  // Counts days since March 1: month 3 gives index 0 and (0+2)/5 = 0, while month 1 gives index 10
  // and (1530+2)/5 = 306.
  uint32_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  uint32_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // E.g. 1601-01-01: y 1600, era 4, day of era 306, and 584388 + 306 - 584694 = 0.
  return era * 146097 + dayOfEra - kDaysTo1601;
}

// Any file time's day count (below 2^64 / 864e9, about 21.3 million) fits.
void DateFromDays(uint32_t days1601, TimeRecord& time) {
  uint32_t z = days1601 + kDaysTo1601;
  uint32_t era = z / 146097;
  uint32_t dayOfEra = z - era * 146097;
  uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  uint32_t mp = (5 * dayOfYear + 2) / 153;
  time.day = dayOfYear - (153 * mp + 2) / 5 + 1;
  time.month = mp < 10 ? mp + 3 : mp - 9;
  time.year = yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0);
  time.weekday = (days1601 + 1) % 7;  // 1601-01-01 was a Monday
}

bool IsValidCalendarTime(const TimeRecord& t) {
  return t.year >= 1601 && t.year <= 30827 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= DaysInMonth(t.year, t.month) && t.hour < 24 && t.minute < 60 && t.second < 60;
}

}  // namespace

bool IsLeapYear(uint32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

uint32_t TimeToDos(const TimeRecord& t) {
  // Keeps two-second resolution and years from 1980; e.g. year 2000 stores 20 in bits 25 to 31.
  return (t.second / 2) | (t.minute << 5) | (t.hour << 11) | (t.day << 16) | (t.month << 21) |
         ((t.year - 1980) << 25);
}

void TimeFromDos(TimeRecord& t, uint32_t dosTime) {
  t.second = (dosTime & 0x1F) * 2;
  t.minute = (dosTime >> 5) & 0x3F;
  t.hour = (dosTime >> 11) & 0x1F;
  t.day = (dosTime >> 16) & 0x1F;
  t.month = (dosTime >> 21) & 0x0F;
  // weekday and yearDay are left as they were.
  t.year = 1980 + (dosTime >> 25);
  t.remainder = 0;
}

void TimeFromFileTime(TimeRecord& t, uint64_t fileTime) {
  uint64_t local;
  if (!sys::UtcToLocalFileTime(fileTime, &local)) {
    t = TimeRecord();
    return;
  }
  uint32_t remainder;
  // Splits into whole seconds and the sub-second tick remainder, then into days and the second of
  // the day.
  uint64_t seconds = DivideWithRemainder(local, kTicksPerSecond, &remainder);
  uint32_t secondOfDay;
  DateFromDays(static_cast<uint32_t>(DivideWithRemainder(seconds, kSecondsPerDay, &secondOfDay)),
               t);
  t.hour = secondOfDay / 3600;
  t.minute = secondOfDay / 60 % 60;
  t.second = secondOfDay % 60;
  t.remainder = remainder;
  t.yearDay = t.day - 1;
  // Sums the non-leap table, then adds February 29 for dates past February in a leap year.
  for (uint32_t m = 1; m < t.month; ++m) t.yearDay += kDaysInMonth[m - 1];
  if (t.month > 2 && IsLeapYear(t.year)) ++t.yearDay;
}

uint64_t TimeToFileTime(const TimeRecord& t) {
  // Out-of-range fields give 0 instead of a wrapped day count.
  if (!IsValidCalendarTime(t)) return 0;
  uint64_t seconds = uint64_t{DaysFrom1601(t.year, t.month, t.day)} * kSecondsPerDay +
                     (t.hour * 60 + t.minute) * 60 + t.second;
  uint64_t local = seconds * kTicksPerSecond + t.remainder;
  uint64_t utc;
  return sys::LocalToUtcFileTime(local, &utc) ? utc : 0;
}

// Year 0 marks an unset record, which gives 0.
uint64_t TimeToFileTime64(const TimeRecord& t) { return t.year == 0 ? 0 : TimeToFileTime(t); }

const uint64_t* FileTimeOrNone(const TimeRecord* time, uint64_t* storage) {
  if (!time || time->year == 0) return nullptr;
  *storage = TimeToFileTime(*time);
  return storage;
}

bool TimesEqual(const TimeRecord& a, const TimeRecord& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.remainder == b.remainder;
}

bool IsNewer(const TimeRecord& a, const TimeRecord& b) {
  // Unset or invalid records give 0, so they compare as oldest.
  return TimeToFileTime64(a) > TimeToFileTime64(b);
}

bool IsNewerOrEqual(const TimeRecord& a, const TimeRecord& b) {
  return IsNewer(a, b) || TimesEqual(a, b);
}

}  // namespace tev
