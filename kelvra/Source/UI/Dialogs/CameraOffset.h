#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <string>
#include <string_view>

namespace kelvra::ui {

// The camera clock's offset (camera time minus computer time) as the
// preference "CameraOffsetString" keeps it, and the computer's local time
// the offset applies to.
namespace cameraoffset {

// The stored text as an offset: hours, minutes and seconds with colons, an
// optional minus and fraction. Text that does not parse (an edited file),
// or an offset that puts the camera's time outside the years 1970 to 9999
// from `now`, reads as no offset (not-a-date-time).
boost::posix_time::time_duration Read(std::string_view text, const boost::posix_time::ptime& now);

// The offset as stored: "hh:mm:ss" with a minus when negative and six
// fractional digits only when there is a fraction; no offset is stored as
// "00:00:00", which reads back.
std::string Write(const boost::posix_time::time_duration& offset);

// The computer's local time to the second, from the process clock and the
// time zone (TZ).
boost::posix_time::ptime LocalNow();

}  // namespace cameraoffset

}  // namespace kelvra::ui
