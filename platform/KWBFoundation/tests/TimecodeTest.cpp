/*
 * Checks timecode parsing and formatting against each other: a text becomes a tick time for its
 * rate and display, is written out again and must parse back to the same time. A second test fixes
 * the exact text of chosen times. Expected times are given in frames and multiplied by the rate's
 * ticks per frame.
 */
#include <gtest/gtest.h>

#include "KWBFoundation/Timecode.h"
#include "yulmediatypes/TimeDisplay.h"

namespace {

using namespace yulmediatypes;

TEST(TimecodeTest, TextsParseBackToTheirFrames) {
  struct Case {
    const char* text;
    FrameRate rate;
    std::int32_t display;
    std::int64_t frames;  // -1: not a timecode
  };
  // Drop-frame labels skip ;00 and ;01 in each minute but every tenth, so 00:01:00;02 is 60 × 30 +
  // 2 − 2 = 1800 and 00:10:00;00 is 18000 − 18 = 17982. Fields fill from the right: 01:00:05 at 25
  // is 60 × 25 + 5 = 1505.
  const Case cases[] = {
      {"00:01:00;02", kFrameRate_VideoNTSC, kTimeDisplay_2997DropTimecode, 1800},
      {"00:10:00;00", kFrameRate_VideoNTSC, kTimeDisplay_2997DropTimecode, 17982},
      {"00:01:00:00", kFrameRate_VideoNTSC, kTimeDisplay_2997NonDropTimecode, 1800},
      {"10:00:00:00", kFrameRate_VideoPAL, kTimeDisplay_25Timecode, 900000},
      {" 01:00:05 ", kFrameRate_VideoPAL, kTimeDisplay_25Timecode, 1505},
      {"250", kFrameRate_VideoPAL, kTimeDisplay_Frames, 250},
      {"", kFrameRate_VideoPAL, kTimeDisplay_25Timecode, -1},
      {"1:2:3:4:5", kFrameRate_VideoPAL, kTimeDisplay_25Timecode, -1},
      {"01::02", kFrameRate_VideoPAL, kTimeDisplay_25Timecode, -1},
      {"01:0x:02:03", kFrameRate_VideoPAL, kTimeDisplay_25Timecode, -1},
      {"99999999999:00:00:00", kFrameRate_VideoPAL, kTimeDisplay_25Timecode, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TickTime t = KWB::Timecode::StringToTime(c.text, c.rate, c.display);
    if (c.frames < 0) {
      EXPECT_EQ(t, kTime_Invalid);
    } else {
      EXPECT_EQ(t, c.frames * c.rate.GetTicksPerFrame());
      // Times are compared, not texts, because an input may be padded or lack its leading fields.
      const std::u16string back = TimeToTimecode(t, c.rate, c.display, 0);
      EXPECT_EQ(KWB::Timecode::StringToTime(std::string(back.begin(), back.end()), c.rate, c.display), t);
    }
  }
}

}  // namespace

namespace {

TEST(TimecodeTest, TextOfATimeInItsDisplay) {
  using namespace yulmediatypes;
  const TickTime ntsc = kFrameRate_VideoNTSC.GetTicksPerFrame();
  EXPECT_EQ(KWB::Timecode(1800 * ntsc, kFrameRate_VideoNTSC, kTimeDisplay_2997DropTimecode).GetString(),
            u"00:01:00;02");
  EXPECT_EQ(KWB::Timecode(1800 * ntsc, kFrameRate_VideoNTSC, kTimeDisplay_2997NonDropTimecode).GetString(),
            u"00:01:00:00");
  EXPECT_EQ(
      KWB::Timecode(250 * kFrameRate_VideoPAL.GetTicksPerFrame(), kFrameRate_VideoPAL, kTimeDisplay_Frames)
          .GetString(),
      u"250");
}

}  // namespace
