#include <gtest/gtest.h>

#include <string>

#include "ImporterFrame/TimecodeText.h"

namespace ImporterFrame {
namespace {

std::string Text(std::int32_t frames, std::uint8_t drop, std::uint8_t rateClass) {
  TimecodeCounter counter{frames, drop, rateClass};
  char text[12] = "xxxxxxxxxxx";
  FramesToTimecodeText(&counter, text);
  return text;
}

TEST(TimecodeTextTest, FrameCountsReadAsTimecode) {
  struct Case {
    std::int32_t frames;
    std::uint8_t drop, rateClass;
    const char* text;
  } cases[] = {
      {0, 0, 0, "00:00:00:00"},
      {-1, 0, 0, "23:59:59:24"},
      {90000, 0, 0, "01:00:00:00"},
      {86400, 0, 2, "01:00:00:00"},
      {107892, 1, 1, "01;00;00;00"},
      {17982, 1, 1, "00;10;00;00"},
      {1800, 1, 1, "00;01;00;02"},
      {1799, 1, 1, "00;00;59;29"},
      {1798, 1, 1, "00;00;59;28"},
      {17981, 1, 1, "00;09;59;29"},
      {1800, 0, 1, "00:01:00:00"},
      {107999, 0, 7, "00:59:59:29"},       // any other class counts 30
      {107892, 1, 0, "01;00;00;00"},       // drop-frame forces 29.97
      {2 * 2160000, 0, 0, "24:00:00:00"},  // reduced once only: 24 hours and more stay
      {2 * 2160000 + 15 * 90000 + 25 * 59 + 3, 0, 0, "39:00:59:03"},
      // From 40 hours on the hour tens cannot hold the count: a time of day.
      {2 * 2160000 + 16 * 90000, 0, 0, "16:00:00:00"},
      {3 * 2073600 + 5, 0, 2, "00:00:00:05"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.frames, c.drop, c.rateClass), c.text) << c.frames;
}

TEST(TimecodeTextTest, PackingFillsTheFieldsAndTheRateClass) {
  TimecodeCounter counter{90000 + 1500 * 12 + 25 * 34 + 21, 0, 0};
  PackedTimecode packed = 0;
  FramesToPackedTimecode(&counter, &packed, false);
  EXPECT_EQ(packed, 0u << 2 | 1u << 4 | 1u << 9 | 2u << 12 | 3u << 17 | 4u << 20 | 2u << 26 | 1u << 28);

  TimecodeCounter drop{1799, 1, 0};
  FramesToPackedTimecode(&drop, &packed, true);  // without the correction the first minute is short
  EXPECT_EQ(drop.rateClass, 1);
  char text[12];
  EXPECT_STREQ(PackedTimecodeToText(text, packed), "00:01:00:01");
  EXPECT_NE(packed & (1u << 25), 0u);

  FramesToPackedTimecode(nullptr, &packed, false);
  FramesToTimecodeText(&counter, nullptr);  // no effect, no crash
}

}  // namespace
}  // namespace ImporterFrame
