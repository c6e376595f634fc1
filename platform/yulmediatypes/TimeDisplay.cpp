/*
 * Converts between frame counts and the ways of writing them: timecode, plain frame counts, and
 * feet and frames of film. Both directions first reduce the display and rate to one small
 * numbering description, so text and counts follow the same drop-frame rule. Showing a time counts
 * its frames at the rate, then splits that count into fields; reading timecode does the reverse
 * sum from the fields. Choosing a display for a standard rate is a separate lookup that yields a
 * code the other two accept.
 */
#include "yulmediatypes/TimeDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace yulmediatypes {

namespace {

// What a display shows: timecode at `base` frames per second dropping `drop`
// frame numbers a minute, a plain frame count, or feet of `perFoot` frames.
struct Form {
  // Stays 0 in the frame-count and feet forms, so those must be ruled out before anything divides
  // by it.
  std::int64_t base = 0;
  std::int64_t drop = 0;
  std::int64_t perFoot = 0;
  bool frames = false;
};

Form RateForm(const FrameRate& rate) {
  Form f;
  if (rate == kFrameRate_VideoNTSC) return {30, 2, 0, false};
  if (rate == kFrameRate_VideoNTSC_HD) return {60, 4, 0, false};
  const double fps = rate.GetFramesPerSecond();
  if (fps <= 0) {
    f.frames = true;
    return f;
  }
  // Timecode counts in whole frames, so a fractional rate takes the nearest base. The floor of 1
  // keeps rates below half a frame per second from giving a zero divisor.
  f.base = std::max<std::int64_t>(1, std::llround(fps));
  return f;
}

Form DisplayForm(std::int32_t display, const FrameRate& rate) {
  switch (display) {
    case kTimeDisplay_24Timecode:
    case kTimeDisplay_23976Timecode:
      return {24, 0, 0, false};
    case kTimeDisplay_25Timecode:
      return {25, 0, 0, false};
    case kTimeDisplay_2997DropTimecode:
      return {30, 2, 0, false};
    case kTimeDisplay_2997NonDropTimecode:
    case kTimeDisplay_30Timecode:
      return {30, 0, 0, false};
    case kTimeDisplay_50Timecode:
      return {50, 0, 0, false};
    case kTimeDisplay_5994DropTimecode:
      return {60, 4, 0, false};
    case kTimeDisplay_5994NonDropTimecode:
    case kTimeDisplay_60Timecode:
      return {60, 0, 0, false};
    case kTimeDisplay_Frames:
      return {0, 0, 0, true};
    case kTimeDisplay_16mmFeetFrames:
      return {0, 0, 40, false};
    case kTimeDisplay_35mmFeetFrames:
      return {0, 0, 16, false};
    // Any value without its own case, kTimeDisplay_Default included, follows the rate.
    default:
      return RateForm(rate);
  }
}

}  // namespace

std::int32_t GetTimeDisplayForFrameRate(const FrameRate& rate, bool dropFrame, bool timecode) {
  if (!timecode) return kTimeDisplay_Frames;
  if (rate == kFrameRate_Film24) return kTimeDisplay_24Timecode;
  if (rate == kFrameRate_VideoPAL) return kTimeDisplay_25Timecode;
  if (rate == kFrameRate_VideoNTSC)
    return dropFrame ? kTimeDisplay_2997DropTimecode : kTimeDisplay_2997NonDropTimecode;
  if (rate == kFrameRate_Video30) return kTimeDisplay_30Timecode;
  if (rate == kFrameRate_VideoPAL_HD) return kTimeDisplay_50Timecode;
  if (rate == kFrameRate_VideoNTSC_HD)
    return dropFrame ? kTimeDisplay_5994DropTimecode : kTimeDisplay_5994NonDropTimecode;
  if (rate == kFrameRate_Video60) return kTimeDisplay_60Timecode;
  if (rate == kFrameRate_23976) return kTimeDisplay_23976Timecode;
  return kTimeDisplay_Frames;
}

std::u16string TimeToTimecode(TickTime time, const FrameRate& rate, std::int32_t display,
                              std::uint32_t flags) {
  (void)flags;
  const Form form = DisplayForm(display, rate);
  // Frames are counted at `rate`; the display only numbers them, so 30 frames shown as 24 timecode
  // read 00:00:01:06.
  std::int64_t count = ToFrame64(time, rate);
  const char* sign = "";
  // Division truncates toward zero, so the sign comes off first; otherwise the fields would come
  // out negative.
  if (count < 0) {
    sign = "-";
    count = -count;
  }
  char text[64];
  if (form.frames) {
    std::snprintf(text, sizeof text, "%s%lld", sign, static_cast<long long>(count));
  } else if (form.perFoot > 0) {
    // At 16 frames a foot, frame 35 reads 0002+03.
    std::snprintf(text, sizeof text, "%s%04lld+%02lld", sign, static_cast<long long>(count / form.perFoot),
                  static_cast<long long>(count % form.perFoot));
  } else {
    if (form.drop > 0) {
      // Drop-frame numbering skips the first `drop` frame numbers of every
      // minute except each tenth: turn the count into the numbered frame.
      const std::int64_t perMinute = form.base * 60 - form.drop;
      const std::int64_t perTen = form.base * 600 - form.drop * 9;
      const std::int64_t tens = count / perTen;
      const std::int64_t rest = count % perTen;
      count += form.drop * 9 * tens;
      // The first minute of each ten keeps all its numbers and so runs `drop` frames longer, which
      // the subtraction allows for. At base 30, count 1799 stays 00:00:59;29, while 1800 gains 2
      // and reads 00:01:00;02.
      if (rest > form.drop) count += form.drop * ((rest - form.drop) / perMinute);
    }
    const std::int64_t ff = count % form.base;
    const std::int64_t totalSeconds = count / form.base;
    // Hours grow past 24 without wrapping.
    std::snprintf(text, sizeof text, "%s%02lld:%02lld:%02lld%c%02lld", sign,
                  static_cast<long long>(totalSeconds / 3600), static_cast<long long>(totalSeconds / 60 % 60),
                  static_cast<long long>(totalSeconds % 60), form.drop > 0 ? ';' : ':',
                  static_cast<long long>(ff));
  }
  // Digits, signs and separators: ASCII, each byte its own character.
  return std::u16string(text, text + std::strlen(text));
}

bool TimecodeToFrames(std::int64_t hours, std::int64_t minutes, std::int64_t seconds, std::int64_t frames,
                      const FrameRate& rate, std::int32_t display, std::int64_t* count) {
  const Form form = DisplayForm(display, rate);
  if (form.frames || form.perFoot > 0 || form.base <= 0) return false;
  const std::int64_t totalMinutes = hours * 60 + minutes;
  std::int64_t n = (totalMinutes * 60 + seconds) * form.base + frames;
  // Takes back the skipped numbers, none for each tenth minute: 00:01:00;02 is 1802 - 2 = 1800.
  if (form.drop > 0) n -= form.drop * (totalMinutes - totalMinutes / 10);
  *count = n;
  return true;
}

}  // namespace yulmediatypes
