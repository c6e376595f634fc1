/*
 * Turns the stored camera offset text into a duration and back, and supplies the local time the
 * offset is added to. Read filters the text through Plausible before the date library parses it,
 * then tries the result against the caller's `now`; a failure at either stage becomes
 * not-a-date-time instead of an exception. Write is the way back. No state is kept between calls.
 */
#include "Source/UI/Dialogs/CameraOffset.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <ctime>

#include "base/Clock.h"

namespace kelvra::ui::cameraoffset {

namespace bpt = boost::posix_time;

namespace {

// A second minus, a second point, a colon after the point or a third colon is refused:
// "-01:30:00.5" passes, "1.5:00" and "1:2:3:4" do not.
bool Plausible(const std::string& text) {
  // duration_from_string is lenient: it reads what it can and ignores the
  // rest. Only digits, colons, one leading minus and one fraction point are
  // an offset.
  if (text.empty()) return false;
  std::size_t points = 0, colons = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') continue;
    if (c == '-' && i == 0) continue;
    if (c == ':' && points == 0) {
      ++colons;
      continue;
    }
    if (c == '.' && points++ == 0) continue;
    return false;
  }
  return colons <= 2 && text != "-";
}

}  // namespace

bpt::time_duration Read(std::string_view text, const bpt::ptime& now) {
  const std::string value(text);
  if (!Plausible(value)) return bpt::not_a_date_time;
  try {
    const bpt::time_duration offset = bpt::duration_from_string(value);
    // Special values have to go before hours() and the addition, which need an ordinary duration.
    if (offset.is_special()) return bpt::not_a_date_time;
    // Far beyond the calendar: the sum below would leave the library's range.
    if (offset.hours() > 24LL * 366 * 10000 || offset.hours() < -24LL * 366 * 10000)
      return bpt::not_a_date_time;
    const bpt::ptime camera = now + offset;
    if (camera.is_special()) return bpt::not_a_date_time;
    // With `now` in 2024, "-525960:00:00" is 60 years back and lands in 1964, so it is refused.
    const int year = camera.date().year();
    if (year < 1970 || year > 9999) return bpt::not_a_date_time;
    return offset;
  } catch (const std::exception&) {
    return bpt::not_a_date_time;
  }
}

std::string Write(const bpt::time_duration& offset) {
  // The library's own text for a special value has letters in it, which Plausible would refuse on
  // the next Read.
  if (offset.is_special()) return "00:00:00";
  return bpt::to_simple_string(offset);
}

bpt::ptime LocalNow() {
  constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000ull;
  const std::uint64_t fileTime = base::CurrentClock().FileTime();
  // File time counts steps of 100 ns, so 116444736010000000 gives 1 second. A clock at or before
  // 1970 gives 0, which also keeps the unsigned subtraction from wrapping.
  const std::time_t seconds =
      fileTime > kFileTimeOf1970 ? static_cast<std::time_t>((fileTime - kFileTimeOf1970) / 10000000ull) : 0;
  std::tm local{};
  localtime_r(&seconds, &local);
  // std::tm counts years from 1900 and months from 0, while the date class takes the calendar
  // numbers.
  return bpt::ptime(boost::gregorian::date(static_cast<unsigned short>(local.tm_year + 1900),
                                           static_cast<unsigned short>(local.tm_mon + 1),
                                           static_cast<unsigned short>(local.tm_mday)),
                    bpt::hours(local.tm_hour) + bpt::minutes(local.tm_min) + bpt::seconds(local.tm_sec));
}

}  // namespace kelvra::ui::cameraoffset
