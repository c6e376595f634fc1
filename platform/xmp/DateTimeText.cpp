/*
 * Turns XMP_DateTime values into ISO 8601 text and back, shifts them to UTC, orders them and reads
 * the clock. Parse moves one position through the string, with ReadNumber taking the fixed fields
 * and Bad throwing for input that does not fit. ToUTC goes through a count of days from 1970, so
 * an offset can carry across month and year ends, and Compare uses it when both values have a
 * zone. No state is kept between calls.
 */
#include "xmp/DateTimeText.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "xmp/XMP_Error.h"

namespace xmp {

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be 1 to 12 because it indexes the table; Parse checks the month before it calls this.
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

[[noreturn]] void Bad(const std::string& text) {
  throw XMP_Error(kXMPErr_BadValue, "Invalid date/time: " + text);
}

// Reads exactly `digits` digits (or at least `digits` when exact is false).
int ReadNumber(const std::string& s, size_t& pos, size_t digits, bool exact, const std::string& text) {
  // With exact set, a surplus digit is left at pos for the caller's next check to refuse. Without
  // it, a longer run is accepted, so a five-digit year passes a minimum of four.
  size_t start = pos;
  long long v = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && (!exact || pos - start < digits)) {
    v = v * 10 + (s[pos] - '0');
    // Tested after each digit, so v stays below 1000000000 and neither the next step nor the cast
    // to int can overflow.
    if (v > 99999999) Bad(text);
    ++pos;
  }
  if (pos - start < digits) Bad(text);
  return static_cast<int>(v);
}

// Days from 1970-01-01 for a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969, era
  // 4, year of era 369, day of year 306 and day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted first to round down; yoe then
  // stays within 0 to 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int* y, int* m, int* d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March, so 0 is March and 10 is January. *m has to be set before *y,
  // which adds back the year for January and February.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (*m <= 2));
}

}  // namespace

std::string DateTimeText::Format(const XMP_DateTime& dt) {
  char buf[96];
  std::string out;
  // Also taken when neither flag is set, so the result is never empty. A zero month and day, or a
  // zero day, shortens the date.
  if (dt.hasDate || !dt.hasTime) {
    if (dt.month == 0 && dt.day == 0) {
      std::snprintf(buf, sizeof buf, "%04d", dt.year);
    } else if (dt.day == 0) {
      std::snprintf(buf, sizeof buf, "%04d-%02d", dt.year, dt.month);
    } else {
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", dt.year, dt.month, dt.day);
    }
    out = buf;
    if (!dt.hasTime) return out;
  }
  std::snprintf(buf, sizeof buf, "T%02d:%02d:%02d", dt.hour, dt.minute, dt.second);
  out += buf;
  // A value above zero has a nonzero digit, so the stripping stops before the point: 250000000
  // gives .250000000 and then .25.
  if (dt.nanoSecond > 0) {
    std::snprintf(buf, sizeof buf, ".%09d", dt.nanoSecond);
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  if (dt.hasTimeZone) {
    if (dt.tzSign == kXMP_TimeIsUTC || (dt.tzHour == 0 && dt.tzMinute == 0)) {
      out += "Z";
    } else {
      std::snprintf(buf, sizeof buf, "%c%02d:%02d", dt.tzSign == kXMP_TimeWestOfUTC ? '-' : '+', dt.tzHour,
                    dt.tzMinute);
      out += buf;
    }
  }
  return out;
}

XMP_DateTime DateTimeText::Parse(const std::string& text) {
  XMP_DateTime dt;
  size_t pos = 0;
  const std::string& s = text;
  if (s.empty()) Bad(text);
  if (s[0] != 'T') {
    dt.year = ReadNumber(s, pos, 4, false, text);
    dt.hasDate = 1;
    if (pos < s.size() && s[pos] == '-') {
      ++pos;
      dt.month = ReadNumber(s, pos, 2, true, text);
      if (dt.month < 1 || dt.month > 12) Bad(text);
      if (pos < s.size() && s[pos] == '-') {
        ++pos;
        dt.day = ReadNumber(s, pos, 2, true, text);
        if (dt.day < 1 || dt.day > DaysInMonth(dt.year, dt.month)) Bad(text);
      }
    }
  }
  if (pos < s.size()) {
    // A time may follow a full date or stand alone; "2024-05T10:00" is refused.
    if (s[pos] != 'T' || (dt.hasDate && dt.day == 0)) Bad(text);
    ++pos;
    dt.hasTime = 1;
    dt.hour = ReadNumber(s, pos, 2, true, text);
    if (pos >= s.size() || s[pos] != ':') Bad(text);
    ++pos;
    dt.minute = ReadNumber(s, pos, 2, true, text);
    if (pos < s.size() && s[pos] == ':') {
      ++pos;
      dt.second = ReadNumber(s, pos, 2, true, text);
      if (pos < s.size() && s[pos] == '.') {
        ++pos;
        size_t start = pos;
        long long nano = 0;
        int digits = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
          // Digits past the ninth are consumed but cut off, not rounded. Shorter fractions are
          // padded below: ".25" reads as 25 and ends as 250000000.
          if (digits < 9) {
            nano = nano * 10 + (s[pos] - '0');
            ++digits;
          }
          ++pos;
        }
        if (pos == start) Bad(text);
        while (digits < 9) {
          nano *= 10;
          ++digits;
        }
        dt.nanoSecond = static_cast<int>(nano);
      }
    }
    if (dt.hour > 23 || dt.minute > 59 || dt.second > 59) Bad(text);
    if (pos < s.size()) {
      dt.hasTimeZone = 1;
      if (s[pos] == 'Z') {
        ++pos;
        dt.tzSign = kXMP_TimeIsUTC;
      } else if (s[pos] == '+' || s[pos] == '-') {
        dt.tzSign = s[pos] == '+' ? kXMP_TimeEastOfUTC : kXMP_TimeWestOfUTC;
        ++pos;
        dt.tzHour = ReadNumber(s, pos, 2, true, text);
        if (pos >= s.size() || s[pos] != ':') Bad(text);
        ++pos;
        dt.tzMinute = ReadNumber(s, pos, 2, true, text);
        if (dt.tzHour > 23 || dt.tzMinute > 59) Bad(text);
        // Both +00:00 and -00:00 become plain UTC.
        if (dt.tzHour == 0 && dt.tzMinute == 0) dt.tzSign = kXMP_TimeIsUTC;
      } else {
        Bad(text);
      }
    }
  }
  if (pos != s.size()) Bad(text);
  return dt;
}

void DateTimeText::ToUTC(XMP_DateTime* dt) {
  // Without a zone or a time there is nothing to shift, and the value stays as it is.
  if (!dt->hasTimeZone || !dt->hasTime) return;
  long long offset = (dt->tzHour * 60LL + dt->tzMinute) * (dt->tzSign == kXMP_TimeWestOfUTC ? -1 : 1);
  if (dt->tzSign == kXMP_TimeIsUTC) offset = 0;
  long long minutes =
      (dt->hasDate ? DaysFromCivil(dt->year, dt->month ? dt->month : 1, dt->day ? dt->day : 1) : 0) * 1440LL +
      dt->hour * 60LL + dt->minute - offset;
  // Rounds down for negative totals too, so inDay is always 0 to 1439: -30 minutes gives day -1
  // and 1410, which is 23:30.
  long long days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
  long long inDay = minutes - days * 1440;
  dt->hour = static_cast<int>(inDay / 60);
  dt->minute = static_cast<int>(inDay % 60);
  // 2024-03-01T01:30+02:00 becomes 2024-02-29T23:30Z. Without a date the day carry is dropped and
  // the time just wraps.
  if (dt->hasDate) CivilFromDays(days, &dt->year, &dt->month, &dt->day);
  dt->tzSign = kXMP_TimeIsUTC;
  dt->tzHour = 0;
  dt->tzMinute = 0;
}

int DateTimeText::Compare(const XMP_DateTime& left, const XMP_DateTime& right) {
  XMP_DateTime a = left, b = right;
  // If either zone is missing, the fields are compared as written and the other zone is ignored,
  // so 10:00Z equals 10:00 on the same date.
  if (a.hasTimeZone && b.hasTimeZone) {
    ToUTC(&a);
    ToUTC(&b);
  }
  const int fa[] = {a.year, a.month, a.day, a.hour, a.minute, a.second, a.nanoSecond};
  const int fb[] = {b.year, b.month, b.day, b.hour, b.minute, b.second, b.nanoSecond};
  for (int i = 0; i < 7; ++i)
    if (fa[i] != fb[i]) return fa[i] < fb[i] ? -1 : 1;
  return 0;
}

XMP_DateTime DateTimeText::Now() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  XMP_DateTime dt;
  dt.year = local.tm_year + 1900;
  dt.month = local.tm_mon + 1;
  dt.day = local.tm_mday;
  dt.hour = local.tm_hour;
  dt.minute = local.tm_min;
  // tm_sec can be 60 in a leap second, which Parse would refuse.
  dt.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  dt.nanoSecond = static_cast<int>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() % 1000000000LL);
  dt.hasDate = dt.hasTime = dt.hasTimeZone = 1;
  long offset = local.tm_gmtoff / 60;
  // The sign is taken before offset is made positive, since the hour and minute fields hold
  // magnitudes: -210 becomes west, 3 and 30.
  dt.tzSign = offset == 0 ? kXMP_TimeIsUTC : offset > 0 ? kXMP_TimeEastOfUTC : kXMP_TimeWestOfUTC;
  if (offset < 0) offset = -offset;
  dt.tzHour = static_cast<int>(offset / 60);
  dt.tzMinute = static_cast<int>(offset % 60);
  return dt;
}

}  // namespace xmp
