/*
 * Checks how times turn into timecode, frame count or film footage text, which display suits a
 * rate, and how times round to frames. Text cases are given as frame numbers and turned into ticks
 * by a small helper, so a row reads as a frame and the label it must show.
 */
#include <gtest/gtest.h>

#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TimeDisplay.h"

namespace {

using namespace yulmediatypes;

// The tick on which frame n starts; negative n gives times before zero.
TickTime Frames(std::int64_t n, const FrameRate& rate) { return n * rate.GetTicksPerFrame(); }

TEST(TimeDisplay, TimecodeTextsOfEachRate) {
  struct Case {
    FrameRate rate;
    std::int64_t frames;
    std::int32_t display;
    const char16_t* text;
  };
  // Drop-frame at 29.97: frame 1800 would be 00:01:00;00, but labels 00 and 01 are skipped, so it
  // shows ;02. Ten minutes skip 9 * 2 labels, hence 18000 - 18 = 17982 frames, and an hour has six
  // times that, 107892. At 59.94 four labels go, so frame 3600 shows ;04. Film footage counts 16
  // frames a foot: 87 = 5 * 16 + 7. A negative time is a minus sign before the label of its
  // magnitude: 26 = 25 + 1 gives 01:01.
  const Case cases[] = {
      // Drop-frame numbering skips two frame numbers a minute but every tenth.
      {kFrameRate_VideoNTSC, 1800, kTimeDisplay_Default, u"00:01:00;02"},
      {kFrameRate_VideoNTSC, 17982, kTimeDisplay_Default, u"00:10:00;00"},
      {kFrameRate_VideoNTSC, 1799, kTimeDisplay_Default, u"00:00:59;29"},
      {kFrameRate_VideoNTSC, 107892, kTimeDisplay_Default, u"01:00:00;00"},
      {kFrameRate_VideoNTSC, 1800, kTimeDisplay_2997NonDropTimecode, u"00:01:00:00"},
      {kFrameRate_VideoNTSC_HD, 3600, kTimeDisplay_Default, u"00:01:00;04"},
      {kFrameRate_VideoPAL, 90000 + 24, kTimeDisplay_Default, u"01:00:00:24"},
      {kFrameRate_VideoPAL, 250, kTimeDisplay_Frames, u"250"},
      {kFrameRate_23976, 24, kTimeDisplay_Default, u"00:00:01:00"},
      {kFrameRate_Film24, 87, kTimeDisplay_35mmFeetFrames, u"0005+07"},
      {FrameRate(15.0), 31, kTimeDisplay_Default, u"00:00:02:01"},
      {kFrameRate_VideoPAL, -26, kTimeDisplay_Default, u"-00:00:01:01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    EXPECT_EQ(TimeToTimecode(Frames(c.frames, c.rate), c.rate, c.display, 0), c.text);
  }
  // A time inside a frame shows that frame.
  EXPECT_EQ(TimeToTimecode(Frames(25, kFrameRate_VideoPAL) + 5, kFrameRate_VideoPAL, kTimeDisplay_Default, 0),
            u"00:00:01:00");
}

// The first flag chooses between drop and non-drop at 29.97 and makes no difference to a rate such
// as 25, which has one timecode display. A rate of 15 falls back to a frame count, and so does 25
// when the last flag is off.
TEST(TimeDisplay, DisplayOfARate) {
  EXPECT_EQ(GetTimeDisplayForFrameRate(kFrameRate_VideoNTSC, true, true), kTimeDisplay_2997DropTimecode);
  EXPECT_EQ(GetTimeDisplayForFrameRate(kFrameRate_VideoNTSC, false, true), kTimeDisplay_2997NonDropTimecode);
  EXPECT_EQ(GetTimeDisplayForFrameRate(kFrameRate_VideoNTSC_HD, true, true), kTimeDisplay_5994DropTimecode);
  EXPECT_EQ(GetTimeDisplayForFrameRate(kFrameRate_VideoPAL, true, true), kTimeDisplay_25Timecode);
  EXPECT_EQ(GetTimeDisplayForFrameRate(kFrameRate_23976, true, true), kTimeDisplay_23976Timecode);
  EXPECT_EQ(GetTimeDisplayForFrameRate(FrameRate(15.0), false, true), kTimeDisplay_Frames);
  EXPECT_EQ(GetTimeDisplayForFrameRate(kFrameRate_VideoPAL, false, false), kTimeDisplay_Frames);
}

// 254016000000 / 25 = 10160640000 ticks a frame. The last tick of frame 1 aligns back to its
// start, and -1 belongs to frame -1, not to frame 0. Ten seconds is frame 250, so one frame more
// starts at 251 * 10160640000 = 2550320640000.
TEST(TimeDisplay, FrameArithmeticFloors) {
  const FrameRate pal = FrameRate::Create(10160640000);
  EXPECT_EQ(pal, kFrameRate_VideoPAL);
  EXPECT_EQ(AlignToFrame(10160640000 + 10160639999, pal), 10160640000);
  EXPECT_EQ(AlignToFrame(-1, pal), -10160640000);
  EXPECT_EQ(ToFrame64(2 * kTicksPerSecond, pal), 50);
  EXPECT_EQ(AddFrames(AlignToFrame(10 * kTicksPerSecond, pal), 1, pal), 2550320640000);
  const FrameRate none = FrameRate::Create(0);
  EXPECT_EQ(AlignToFrame(12345, none), 12345) << "a rate without frames never divides";
  EXPECT_EQ(ToFrame64(12345, none), 0);
}

}  // namespace
