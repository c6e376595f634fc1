/*
 * Checks the time code functions by encoding frame counts and comparing the text or the raw bits.
 * The cases sit where labels jump or fields saturate, and a sweep over one drop-frame hour covers
 * the skipped labels.
 */
#include <gtest/gtest.h>

#include <string>

#include "analysis/timecode/Timecode.h"

namespace {

using namespace qd::timecode;

std::string Text(std::uint32_t packed, char last = ':') {
  // Leaves room beyond the 13 characters the formatter may write.
  char out[16];
  FormatTimecode(out, static_cast<std::int32_t>(packed), ':', last);
  return out;
}

TEST(TimecodeTest, EncodeAndFormat) {
  struct Case {
    std::int32_t frames;
    std::uint32_t rateCode;
    char last;
    const char* text;
  } cases[] = {
      {90000, 0, ':', "01:00:00:00"},
      {-1, 0, ':', "-00:00:00:01"},
      {49, 8, ':', "00:00:00:49"},  // stored as 19 with the +30 flag
      {1799, 1, ';', "00:00:59;29"},
      {1800, 1, ';', "00:01:00;02"},
      {17982, 1, ';', "00:10:00;00"},
      {3599, 5, ';', "00:00:59;59"},  // 59.94 counts pairs; an odd count adds one
      {3600, 5, ';', "00:01:00;04"},
      {99, 4, '.', "00:00:00.69"},               // the last 30 frames of a second at 100 hold at 69
      {100 * 3600 * 80, 4, '.', "79:00:00.00"},  // hours beyond the layout hold at 79
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(EncodeTimecodeForRate(c.frames, c.rateCode), c.last), c.text) << c.frames;
  }
  // The count stays below one second, so only the frame field is set: BCD 0x19 with 0x80 makes
  // 0x99.
  EXPECT_EQ(EncodeTimecode(49, 50), 0x99u);  // frames 19 | +30 flag
  EXPECT_EQ(EncodeTimecode(-1, 25) & kNegative, kNegative);
  EXPECT_EQ(EncodeTimecodeForRate(10, 9), 0u);
  // Saturated fields never reach the flags.
  EXPECT_EQ(EncodeTimecode(100 * 3600 * 90, 100) & kNegative, 0u);
}

TEST(TimecodeTest, NoDropFrameMinuteLabelsFramesZeroOrOne) {
  // 107892 frames make one drop-frame hour, after which the minute and frame labels repeat.
  for (std::int32_t f = 0; f < 107892; ++f) {
    const std::uint32_t t = EncodeDropFrameTimecode(f, false);
    // The fields stay in BCD, which is enough to compare with 0 and 2. The mask 0x3F removes the
    // drop-frame flag, which is set in every code here.
    const std::uint32_t minuteUnits = (t >> 16) & 15, seconds = (t >> 8) & 0x7F, frames = t & 0x3F;
    if (minuteUnits != 0 && seconds == 0) {
      ASSERT_GE(frames, 2u) << f;
    }
  }
}

TEST(TimecodeTest, RateFromFps) {
  struct Case {
    double fps;
    std::uint32_t code;
  } cases[] = {{23.976, 3}, {24, 3},    {25, 0}, {29.97, 1}, {30, 2}, {48, 7},
               {50, 8},     {59.94, 5}, {60, 6}, {100, 4},   {12, 2}};
  // 12 and 60 match no band and so test the fallback on both sides of 30.
  for (const Case& c : cases) EXPECT_EQ(TimecodeRateFromFps(c.fps), c.code) << c.fps;
}

}  // namespace
