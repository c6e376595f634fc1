#pragma once

#include <boost/date_time/posix_time/ptime.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

#include "xmp/XMP_Const.h"

namespace kelvra::ui {

// What a media file tells of when its recording started, in the order the
// shot list trusts it: the recorded date and time its importer reports, the
// XMP shot date, the XMP creation date, and last the file's modification
// time less the media's length.
struct MediaDates {
  std::int64_t duration = 0;      // ticks
  std::int64_t recordedDate = 0;  // seconds since 1 January 1970; 0 or less: none
  std::int64_t recordedTime = 0;  // ticks, the time of day with that date
  XMP_DateTime shotDate{};        // all fields 0 when the file has none
  XMP_DateTime createDate{};
  std::optional<std::int64_t> modified;  // seconds since 1970 (UTC)
};

// The start on the local wall clock, in whole seconds; not-a-date-time when
// the file gives no usable start (no recorded date, no positive duration,
// or nothing but a modification time before 1970). An XMP date counts only
// with both its date and its time; its time zone is not used.
boost::posix_time::ptime MediaStartOf(const MediaDates& dates);

// The camera clock offset as the camera date and time dialog stores it:
// an optional "-", hours, minutes and seconds separated by ":", and an
// optional "." with a fraction of a second. Nothing for any other text.
std::optional<boost::posix_time::time_duration> ParseCameraOffset(std::string_view text);

}  // namespace kelvra::ui
