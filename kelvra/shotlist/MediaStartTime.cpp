/*
 * Works out when a recording began by trying a file's dates in a fixed order and returning the
 * first usable one, and reads the text form of a camera clock offset. Exceptions from the XMP,
 * local-time and offset conversions are caught and returned as no value.
 */
#include "shotlist/MediaStartTime.h"

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <exception>
#include <regex>
#include <string>

#include "model/XMPDateConversion.h"
#include "yulmediatypes/TickTime.h"

namespace kelvra::ui {

namespace {

using boost::posix_time::ptime;

ptime FromXMP(const XMP_DateTime& value) {
  ptime out(boost::posix_time::not_a_date_time);
  try {
    XMPDateTimeToPTime(value, out);
  } catch (const std::exception&) {
    // A date no calendar has (month 13, day 0) is no date.
    out = ptime(boost::posix_time::not_a_date_time);
  }
  return out;
}

}  // namespace

ptime MediaStartOf(const MediaDates& dates) {
  const std::int64_t seconds = yulmediatypes::kTicksPerSecond;
  if (dates.recordedDate > 0) {
    // Only the low 32 bits of the date count, as the importers write them.
    const auto day = static_cast<std::uint32_t>(dates.recordedDate);
    const ptime epoch(boost::gregorian::date(1970, 1, 1));
    // Cutting to the date drops any time of day, which recordedTime supplies: 90000 falls on 2
    // January 1970, and ticks worth 7200 s make it 02:00:00 that day.
    const ptime midnight((epoch + boost::posix_time::seconds(day)).date());
    return midnight + boost::posix_time::seconds(dates.recordedTime / seconds);
  }
  if (dates.duration <= 0) return ptime(boost::posix_time::not_a_date_time);
  if (ptime shot = FromXMP(dates.shotDate); !shot.is_special()) return shot;
  if (ptime created = FromXMP(dates.createDate); !created.is_special()) return created;
  // The local clock is not known before 1970: no usable start.
  if (!dates.modified || *dates.modified < 0) return ptime(boost::posix_time::not_a_date_time);
  try {
    const ptime utc = boost::posix_time::from_time_t(static_cast<std::time_t>(*dates.modified));
    const ptime local = boost::date_time::c_local_adjustor<ptime>::utc_to_local(utc);
    // A file last written at 10:05:00 local time with 300 s of media is taken to start at
    // 10:00:00.
    return local - boost::posix_time::seconds(dates.duration / seconds);
  } catch (const std::exception&) {
    return ptime(boost::posix_time::not_a_date_time);
  }
}

std::optional<boost::posix_time::time_duration> ParseCameraOffset(std::string_view text) {
  static const std::regex kForm(R"(-?[0-9]{1,6}:[0-9]{1,2}:[0-9]{1,2}(\.[0-9]{1,9})?)");
  const std::string value(text);
  // The form is checked first because the Boost parser accepts looser text. Minutes and seconds
  // above 59 carry over: "1:75:00" becomes 2:15:00.
  if (!std::regex_match(value, kForm)) return std::nullopt;
  try {
    const boost::posix_time::time_duration offset = boost::posix_time::duration_from_string(value);
    if (offset.is_special()) return std::nullopt;
    return offset;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace kelvra::ui
