/*
 * Converts between tick times and timecode text. Parsing trims the text, splits it into up to four
 * numeric fields, turns those into a frame count and multiplies by the ticks per frame. Formatting
 * is left to yulmediatypes.
 */
#include "KWBFoundation/Timecode.h"

#include <limits>
#include <vector>

#include "yulmediatypes/TimeDisplay.h"

namespace KWB {

yulmediatypes::TickTime Timecode::StringToTime(std::string_view text, const yulmediatypes::FrameRate& rate,
                                               std::int32_t display) {
  using yulmediatypes::kTime_Invalid;
  const yulmediatypes::TickTime unit = rate.GetTicksPerFrame();
  if (unit <= 0) return kTime_Invalid;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // Fields of digits between separators; at most four, none empty.
  std::vector<std::int64_t> fields(1, 0);
  bool digits = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // Tested before the digit is added, so a field stays below about ten times the 32-bit
      // maximum, far inside 64 bits.
      if (fields.back() > std::numeric_limits<std::int32_t>::max()) return kTime_Invalid;
      fields.back() = fields.back() * 10 + (c - '0');
      digits = true;
    } else if (c == ':' || c == ';' || c == '.' || c == ',') {
      // A separator needs digits before it, so "1::2" fails; so does a fourth separator, as four
      // fields exist by then.
      if (!digits || fields.size() == 4) return kTime_Invalid;
      fields.push_back(0);
      digits = false;
    } else {
      return kTime_Invalid;
    }
  }
  // Refuses empty text, a lone "-" and a trailing separator.
  if (!digits) return kTime_Invalid;
  std::int64_t frames = 0;
  if (display == yulmediatypes::kTimeDisplay_Frames) {
    if (fields.size() != 1) return kTime_Invalid;
    frames = fields[0];
  } else {
    while (fields.size() < 4) fields.insert(fields.begin(), 0);
    // Missing leading fields are zeros by now: "5:12" arrives as 0, 0, 5, 12.
    if (!yulmediatypes::TimecodeToFrames(fields[0], fields[1], fields[2], fields[3], rate, display, &frames))
      return kTime_Invalid;
  }
  if (frames > std::numeric_limits<std::int64_t>::max() / unit) return kTime_Invalid;
  return (negative ? -frames : frames) * unit;
}

}  // namespace KWB

namespace KWB {

std::u16string Timecode::GetString() const {
  return yulmediatypes::TimeToTimecode(time_, rate_, display_, 0);
}

}  // namespace KWB
