/*
 * Puts timecode notation on top of the draggable number by overriding how it is formatted and
 * parsed. The stored value remains seconds as a double; ticks appear only at the edges, in
 * GetTime, SetTime and the conversions. Dragging, stepping, clamping and the editor are inherited.
 */
#include "yului/controls/UI_HotTextTimecode.h"

#include <cmath>
#include <cstdio>

#include "yulmediatypes/TimeDisplay.h"

namespace yului::controls {

UI_HotTextTimecode::UI_HotTextTimecode() {
  SetMinValue(0);
  SetMaxValue(24.0 * 3600);
  // One frame of the initial rate. SetFrameRate does not touch the increments, so a caller who
  // changes the rate sets them too.
  SetIncrement(1.0 / rate_.GetFramesPerSecond());
  SetShiftModifierIncrement(1.0);
}

void UI_HotTextTimecode::SetFrameRate(const yulmediatypes::FrameRate& rate) {
  // A rate without a positive frame length is ignored and the previous one stays.
  if (rate.GetTicksPerFrame() <= 0) return;
  rate_ = rate;
  UI_Invalidate();
}

int UI_HotTextTimecode::NominalRate() const {
  // 29.97 gives 30, so frame fields 0 to 29 are accepted.
  return std::max(1, static_cast<int>(std::lround(rate_.GetFramesPerSecond())));
}

yulmediatypes::TickTime UI_HotTextTimecode::GetTime() const {
  // Rounds, since a fraction such as 0.04 is inexact in binary and truncation could lose a tick.
  return static_cast<yulmediatypes::TickTime>(
      std::llround(GetValue() * static_cast<double>(yulmediatypes::kTicksPerSecond)));
}

void UI_HotTextTimecode::SetTime(yulmediatypes::TickTime time) {
  SetValue(static_cast<double>(time) / static_cast<double>(yulmediatypes::kTicksPerSecond));
}

// Shown as the rate's own timecode, as every other time display of the
// program: drop-frame (";" before the frames) at 29.97 and 59.94 frames a
// second, whole frames of the rate otherwise.
std::u16string UI_HotTextTimecode::FormatValue(double seconds) const {
  const auto ticks = static_cast<yulmediatypes::TickTime>(
      std::llround(std::max(0.0, seconds) * static_cast<double>(yulmediatypes::kTicksPerSecond)));
  return yulmediatypes::TimeToTimecode(ticks, rate_, yulmediatypes::kTimeDisplay_Default, 0);
}

bool UI_HotTextTimecode::ParseValue(const std::u16string& text, double& seconds) const {
  long long parts[4] = {0, 0, 0, 0};
  int count = 0;
  long long current = -1;
  for (char16_t c : text) {
    if (c >= u'0' && c <= u'9') {
      current = (current < 0 ? 0 : current) * 10 + (c - u'0');
      // Checked after each digit, so the multiplication cannot overflow however long the text is.
      if (current > 1000000) return false;
    } else if (c == u':' || c == u';' || c == u'.') {
      // -1 marks a field without digits, so "1::2" is refused, as is a fourth separator.
      if (current < 0 || count >= 3) return false;
      parts[count++] = current;
      current = -1;
    } else if (c != u' ') {
      return false;
    }
  }
  if (current < 0) return false;
  parts[count++] = current;
  // Fewer than four fields count from the frames upward ("1:00" is one
  // second).
  long long hh = 0, mm = 0, ss = 0, ff = 0;
  long long* fields[4] = {&hh, &mm, &ss, &ff};
  // For "1:00" the count is 2, so the parts go to fields 2 and 3: ss = 1, ff = 0.
  for (int i = 0; i < count; ++i) *fields[4 - count + i] = parts[i];
  // Fields are not carried over: a lone "75" at 25 frames is refused, not read as three seconds.
  if (ff >= NominalRate() || ss >= 60 || mm >= 60) return false;
  std::int64_t frames = 0;
  if (!yulmediatypes::TimecodeToFrames(hh, mm, ss, ff, rate_, yulmediatypes::kTimeDisplay_Default, &frames))
    return false;
  seconds = static_cast<double>(frames * rate_.GetTicksPerFrame()) /
            static_cast<double>(yulmediatypes::kTicksPerSecond);
  return true;
}

}  // namespace yului::controls
