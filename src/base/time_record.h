// Broken-down local times and their conversions: to and from the system's
// file time (UTC, 100-ns units since 1601) and the 32-bit DOS date and time
// of archive headers.
#pragma once
#include <stdint.h>

namespace tev {

struct TimeRecord {
  uint32_t year;  // 0: the record holds no time
  uint32_t month;  // 1..12
  uint32_t day;    // 1..31
  uint32_t hour;
  uint32_t minute;
  uint32_t second;
  uint32_t remainder;  // below one second, in 100-ns units
  uint32_t weekday;    // 0 is Sunday
  uint32_t yearDay;    // from 0
};

bool IsLeapYear(uint32_t year);

// Bits 0-4 second / 2, 5-10 minute, 11-15 hour, 16-20 day, 21-24 month,
// 25-31 year - 1980.
uint32_t TimeToDos(const TimeRecord& time);
// Leaves weekday and yearDay as they were; the remainder becomes 0.
void TimeFromDos(TimeRecord& time, uint32_t dosTime);

// A UTC file time as local calendar fields; a time the system cannot
// convert gives the empty record (year 0).
void TimeFromFileTime(TimeRecord& time, uint64_t fileTime);
// The local record as a UTC file time; 0 for fields that name no valid time.
uint64_t TimeToFileTime(const TimeRecord& time);
// As TimeToFileTime, and 0 for the empty record.
uint64_t TimeToFileTime64(const TimeRecord& time);

// For the system's time setters: the file time of a record that holds a time
// (stored in *storage), or null for a missing or empty record, which leaves
// that time unchanged.
const uint64_t* FileTimeOrNone(const TimeRecord* time, uint64_t* storage);

// Year to second and the remainder agree.
bool TimesEqual(const TimeRecord& a, const TimeRecord& b);
bool IsNewer(const TimeRecord& a, const TimeRecord& b);
bool IsNewerOrEqual(const TimeRecord& a, const TimeRecord& b);

}  // namespace tev
