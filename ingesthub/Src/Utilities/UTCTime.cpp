/*
 * Turns a UTC calendar date and time into whole seconds since 1 January 1970. The constructor
 * checks the fields first and converts only if they all pass; otherwise it returns before it sets
 * valid_ or seconds_.
 */
#include "UTCTime.h"

namespace QV {
namespace {

// Days from 1 January 1970 to the date (proleptic Gregorian calendar).
std::int64_t DaysFromEpoch(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = year / 400;
  const std::int64_t yearOfEra = year - era * 400;
  // Months count from March, so the leap day ends the year and needs no special case. For 1
  // January 1970 the month term is 10, dayOfYear is 306 and the result is 0.
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

bool UTCTime::IsLeapYear(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::int32_t UTCTime::DaysInMonth(std::int32_t month, std::int32_t year) {
  static constexpr std::int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

UTCTime::UTCTime(std::int32_t day, std::int32_t month, std::int32_t year, std::int32_t hour,
                 std::int32_t minute, std::int32_t second) {
  if (year < 1970 || year > 3000 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return;
  valid_ = true;
  seconds_ = DaysFromEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace QV
