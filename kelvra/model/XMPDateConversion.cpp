/*
 * Converts XMP dates to and from two other forms, a fixed 40-byte record and a boost ptime. The
 * byte pair keeps every field, while the ptime pair carries whole seconds only, so nanoseconds and
 * the time zone do not survive it.
 */
#include "model/XMPDateConversion.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "base/ByteOrder.h"

namespace kelvra::ui {

using base::bytes::GetLE32;
using base::bytes::PutLE32;

XMPDateTimeBytes EncodeXMPDateTime(const XMP_DateTime& v) {
  XMPDateTimeBytes b{};
  std::uint8_t* p = b.data();
  // Six 4-byte fields fill bytes 0 to 23, the four single bytes 24 to 27 and the last three fields
  // 28 to 39.
  for (std::int32_t field : {v.year, v.month, v.day, v.hour, v.minute, v.second})
    p = PutLE32(p, static_cast<std::uint32_t>(field));
  *p++ = v.hasDate;
  *p++ = v.hasTime;
  *p++ = v.hasTimeZone;
  *p++ = v.tzSign;
  for (std::int32_t field : {v.tzHour, v.tzMinute, v.nanoSecond})
    p = PutLE32(p, static_cast<std::uint32_t>(field));
  return b;
}

XMP_DateTime DecodeXMPDateTime(const XMPDateTimeBytes& b) {
  XMP_DateTime v;
  const std::uint8_t* p = b.data();
  // Reads four bytes and steps past them, so the assignments below must keep the order in which
  // EncodeXMPDateTime writes.
  auto next = [&p] {
    const auto value = static_cast<std::int32_t>(GetLE32(p));
    p += 4;
    return value;
  };
  v.year = next();
  v.month = next();
  v.day = next();
  v.hour = next();
  v.minute = next();
  v.second = next();
  v.hasDate = *p++;
  v.hasTime = *p++;
  v.hasTimeZone = *p++;
  v.tzSign = *p++;
  v.tzHour = next();
  v.tzMinute = next();
  v.nanoSecond = next();
  return v;
}

void PTimeToXMPDateTime(const boost::posix_time::ptime& time, XMP_DateTime& out) {
  // Resetting first leaves both flags 0 for a special time (not-a-date-time or an infinity), which
  // XMPDateTimeToPTime turns into not-a-date-time.
  out = XMP_DateTime();
  if (time.is_special()) return;
  const auto date = time.date();
  const auto clock = time.time_of_day();
  out.year = static_cast<std::int32_t>(date.year());
  out.month = static_cast<std::int32_t>(date.month());
  out.day = static_cast<std::int32_t>(date.day());
  out.hour = static_cast<std::int32_t>(clock.hours());
  out.minute = static_cast<std::int32_t>(clock.minutes());
  out.second = static_cast<std::int32_t>(clock.seconds());
  out.hasDate = 1;
  out.hasTime = 1;
}

void XMPDateTimeToPTime(XMP_DateTime value, boost::posix_time::ptime& out) {
  if (!value.hasDate || !value.hasTime) {
    out = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    return;
  }
  // Out-of-range fields throw as the date library does (before a narrowing
  // conversion could bring them into range).
  if (value.year < 1400 || value.year > 10000) throw boost::gregorian::bad_year();
  if (value.month < 1 || value.month > 12) throw boost::gregorian::bad_month();
  if (value.day < 1 || value.day > 31) throw boost::gregorian::bad_day_of_month();
  // The checks above let 31 February through; the date constructor throws on it.
  const boost::gregorian::date date(static_cast<unsigned short>(value.year),
                                    static_cast<unsigned short>(value.month),
                                    static_cast<unsigned short>(value.day));
  // The clock fields are added as a duration, so hour 25 rolls over to 01:00 of the next day
  // instead of throwing.
  out = boost::posix_time::ptime(date, boost::posix_time::hours(value.hour) +
                                           boost::posix_time::minutes(value.minute) +
                                           boost::posix_time::seconds(value.second));
}

}  // namespace kelvra::ui
