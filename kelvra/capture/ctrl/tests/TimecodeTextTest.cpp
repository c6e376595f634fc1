/*
 * Checks the wide-character side of the time codes: frame rate to rate code, frame count to packed
 * code, and packed code to char16_t text. Rate codes are written as plain numbers here, and the
 * counts in the table are decoded again to confirm the round trip.
 */
#include <gtest/gtest.h>

#include <string>

#include "capture/ctrl/Timecode.h"
#include "capture/ctrl/TimecodeText.h"

namespace qd::ctrl {
namespace {

TEST(TimecodeTextTest, RatesMapToTheNearestCode) {
  struct Case {
    double rate;
    std::uint32_t code;
  };
  // 15 and 120 are near no listed rate, so they get the fallbacks 2 and 6.
  for (const Case& c :
       {Case{25, 0}, Case{29.97, 1}, Case{30000.0 / 1001, 1}, Case{30, 2}, Case{23.976, 3}, Case{24, 3},
        Case{100, 4}, Case{59.94, 5}, Case{60, 6}, Case{48, 7}, Case{50, 8}, Case{15, 2}, Case{120, 6}})
    EXPECT_EQ(FrameRateToCode(c.rate), c.code) << c.rate;
}

std::u16string Text(std::uint32_t tc, char16_t separator = u':', char16_t last = u';') {
  char16_t buffer[16];
  FormatTimecode(buffer, tc, separator, last);
  return buffer;
}

TEST(TimecodeTextTest, FrameCountsBecomeTimeCodeTexts) {
  struct Case {
    std::int64_t frames;
    std::uint32_t rate;
    const char16_t* text;
  };
  // Code 1 is drop-frame: 1799 is still 00:00:59;29, and 1800 steps to ;02 because labels 00 and
  // 01 are skipped.
  const Case cases[] = {
      {0, 0, u"00:00:00;00"},
      {25, 0, u"00:00:01;00"},
      {107892, 1, u"01:00:00;00"},
      {17982, 1, u"00:10:00;00"},
      {1800, 1, u"00:01:00;02"},
      {1799, 1, u"00:00:59;29"},
      {3600 * 24 + 5, 3, u"01:00:00;05"},
      {49, 8, u"00:00:00;49"},
      {-25, 0, u"-00:00:01;00"},
  };
  for (const Case& c : cases) {
    const std::uint32_t tc = FrameCountToTimecode(c.frames, c.rate);
    EXPECT_EQ(Text(tc), std::u16string(c.text)) << c.frames;
    // And back: the count the time code stands for.
    std::int32_t back = -1;
    TimecodeToFrameCount(tc, c.rate, &back);
    EXPECT_EQ(back, c.frames) << c.frames;
  }
  // A rate code outside the list gives a packed 0.
  EXPECT_EQ(FrameCountToTimecode(5, 9), 0u);
  EXPECT_EQ(Text(FrameCountToTimecode(25 * 61 + 3, 0), u'.', u';'), u"00.01.01.03");
  EXPECT_EQ(Text(FrameCountToTimecode(25 * 61 + 3, 0), u':', u':'), u"00:01:01:03");
}

}  // namespace
}  // namespace qd::ctrl
