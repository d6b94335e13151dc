// Dates of the proleptic Gregorian calendar and seconds since 1970-01-01
// UTC, as licences write them. No leap seconds: every day has
// kSecondsPerDay seconds, as in POSIX time. The one place a date is turned
// into its text and back, for licences, requests and the licence tool.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sysid::calendar {

inline constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

struct Date {
  std::int64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to DaysInMonth
  friend constexpr bool operator==(const Date&, const Date&) = default;
};

constexpr bool IsLeapYear(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The days of `month` (1 to 12) of `year`.
constexpr unsigned DaysInMonth(std::int64_t year, unsigned month) {
  constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to `date`, negative before it. The year is counted
// from March, so that the leap day comes last, in eras of 400 years (146097
// days), which repeat exactly.
constexpr std::int64_t DaysFromCivil(const Date& date) {
  const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(y - era * 400);
  const unsigned dayOfYear =
      (153 * (date.month > 2 ? date.month - 3 : date.month + 9) + 2) / 5 + date.day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The date `days` days after 1970-01-01 (before it when negative): the
// inverse of DaysFromCivil.
constexpr Date CivilFromDays(std::int64_t days) {
  days += 719468;  // from 0000-03-01, the start of an era
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthFromMarch = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const unsigned month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The day (days since 1970-01-01) second `seconds` lies in, rounded down:
// second -1 is on 1969-12-31.
constexpr std::int64_t DayOfSecond(std::int64_t seconds) {
  return seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0 ? 1 : 0);
}

// "YYYY-MM-DD" (UTC) of a time, seconds since 1970.
inline std::string DayText(std::int64_t time) {
  const Date date = CivilFromDays(DayOfSecond(time));
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(date.year),
                date.month, date.day);
  return buffer;
}

// Whether `time` falls within a day rather than on its first second or its
// last (a plain date, as a licence writes one: an end is the last second of
// its day).
inline bool HasTimeOfDay(std::int64_t time) {
  const std::int64_t second = time - DayOfSecond(time) * kSecondsPerDay;
  return second != 0 && second != kSecondsPerDay - 1;
}

// "YYYY-MM-DD HH:MM UTC" of a time, seconds since 1970.
inline std::string TimeText(std::int64_t time) {
  const std::int64_t second = time - DayOfSecond(time) * kSecondsPerDay;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, " %02u:%02u UTC", static_cast<unsigned>(second / 3600),
                static_cast<unsigned>(second / 60 % 60));
  return DayText(time) + buffer;
}

// A time as a person is told it: TimeText when HasTimeOfDay, else DayText.
inline std::string MomentText(std::int64_t time) {
  return HasTimeOfDay(time) ? TimeText(time) : DayText(time);
}

}  // namespace sysid::calendar
