#pragma once

#include <array>
#include <boost/date_time/posix_time/ptime.hpp>
#include <cstdint>

#include "xmp/XMP_Const.h"

namespace kelvra::ui {

// The 40 bytes of an XMP_DateTime as a DATA property stores them, field by
// field (little-endian): year, month, day, hour, minute, second (signed
// 32-bit), the has-date, has-time and has-time-zone flags and the time-zone
// sign (a byte each), time-zone hour, time-zone minute, nanosecond (signed
// 32-bit).
using XMPDateTimeBytes = std::array<std::uint8_t, 40>;
XMPDateTimeBytes EncodeXMPDateTime(const XMP_DateTime& value);
XMP_DateTime DecodeXMPDateTime(const XMPDateTimeBytes& bytes);

// A ptime as a date and time without a time zone (has-date and has-time set).
void PTimeToXMPDateTime(const boost::posix_time::ptime& time, XMP_DateTime& out);
// The date and time of a record whose has-date and has-time flags are both
// set, else not-a-date-time; the time zone is not used. A day outside 1 to 31
// or a year outside 1400 to 10000 throws the date library's range error.
void XMPDateTimeToPTime(XMP_DateTime value, boost::posix_time::ptime& out);

}  // namespace kelvra::ui
