/*
 * Turns a frame count into hours, minutes, seconds and frames by dividing through a table of unit
 * sizes, packs the digits into one 32-bit word, and prints that word as text. FramesToTimecodeText
 * chains both steps and then swaps the separators for drop-frame counts.
 */
#include "ImporterFrame/TimecodeText.h"

namespace ImporterFrame {

namespace {

struct Counting {
  std::int32_t perDay, perHour, perTenMinutes, perMinute, perSecond;
};

constexpr Counting kCounting25{2160000, 90000, 15000, 1500, 25};
constexpr Counting kCounting24{2073600, 86400, 14400, 1440, 24};
// A ten-minute block drops two numbers in nine of its minutes: 10 * 1800 - 18 = 17982. Six blocks
// make the hour and 24 hours the day; 1798 is a minute short of two frames.
constexpr Counting kCounting30Drop{2589408, 107892, 17982, 1798, 30};
constexpr Counting kCounting30{2592000, 108000, 18000, 1800, 30};

// The tens go into the lower bits: hours 23 with shifts 2 and 4 give 2 << 2 | 3 << 4 = 56.
PackedTimecode Digits(std::int32_t value, int tensShift, int unitsShift) {
  return static_cast<PackedTimecode>(value / 10) << tensShift | static_cast<PackedTimecode>(value % 10)
                                                                    << unitsShift;
}

}  // namespace

void FramesToPackedTimecode(TimecodeCounter* counter, PackedTimecode* packed, bool noCorrection) {
  if (counter == nullptr || packed == nullptr) return;
  const bool drop = counter->dropFrame == 1;
  // Changes the caller's counter, not a copy.
  if (drop) counter->rateClass = 1;
  const Counting& c = counter->rateClass == 0   ? kCounting25
                      : counter->rateClass == 2 ? kCounting24
                      : drop                    ? kCounting30Drop
                                                : kCounting30;
  std::int64_t n = counter->frames;
  if (n >= c.perDay) n -= c.perDay;
  // At 25 frames a second, -1 becomes 2159999, which reads 23:59:59:24.
  if (n < 0) n += c.perDay;
  // A count still past a day after the one reduction reads 24 hours or more,
  // but the hour tens have two bits: from 40 hours on they would wrap to a
  // wrong time, so such a count is taken modulo a day.
  if (n >= 40LL * c.perHour) n %= c.perDay;
  const auto hours = static_cast<std::int32_t>(n / c.perHour);
  n %= c.perHour;
  const auto tens = static_cast<std::int32_t>(n / c.perTenMinutes);
  n %= c.perTenMinutes;
  std::int32_t units = 0;
  if (n >= c.perMinute) {
    const auto t = static_cast<std::int32_t>(n / c.perMinute);
    const std::int64_t u = n % c.perMinute;
    // The first minute of a block holds 1800 frames, not 1798, so the division runs two frames
    // early. Frame 1798 gives t = 1, u = 0 and is put back to 00:00:59:28, while 1800 gives u = 2
    // and reads 00:01:00:02. At t = 10 (17980 and 17981) the step back applies even with
    // `noCorrection`, since the units are one digit.
    if (t == 10 || (drop && t != 0 && !noCorrection && u <= 1)) {
      n = c.perMinute + u;
      units = t - 1;
    } else {
      units = t;
      n = u;
    }
  }
  const auto seconds = static_cast<std::int32_t>(n / c.perSecond);
  const auto frames = static_cast<std::int32_t>(n % c.perSecond);
  const std::int32_t minutes = tens * 10 + units;
  *packed = Digits(hours, 2, 4) | Digits(minutes, 9, 12) | Digits(seconds, 17, 20) | Digits(frames, 26, 28) |
            (drop ? PackedTimecode{1} << 25 : 0);
}

char* PackedTimecodeToText(char* text, PackedTimecode packed) {
  // The masks keep the drop-frame flag in bit 25 out of the digits.
  const auto field = [packed](int shift, unsigned mask) {
    return static_cast<char>('0' + ((packed >> shift) & mask));
  };
  const char digits[] = {field(2, 3),  field(4, 15),  ':', field(9, 7),  field(12, 15), ':',
                         field(17, 7), field(20, 15), ':', field(26, 3), field(28, 15), '\0'};
  for (int i = 0; i < 12; ++i) text[i] = digits[i];
  return text;
}

void FramesToTimecodeText(TimecodeCounter* counter, char* text) {
  if (counter == nullptr || text == nullptr) return;
  PackedTimecode packed = 0;
  FramesToPackedTimecode(counter, &packed, false);
  PackedTimecodeToText(text, packed);
  // The packed text has colons in either counting, so they are replaced here.
  if (counter->dropFrame == 1)
    for (int i = 0; i < 11; ++i)
      if (text[i] == ':') text[i] = ';';
}

}  // namespace ImporterFrame
