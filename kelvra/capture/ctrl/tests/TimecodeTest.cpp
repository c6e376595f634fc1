/*
 * Checks the conversions between frame counts, packed time codes and text, and the choice of a
 * rate code for a frame rate. Tc packs test input, Text turns a packed code into a string, and the
 * tables state the expected counts and texts. Encoded counts are decoded again so that both
 * directions must agree, and the drop-frame test does this for each count of a whole hour.
 */
#include <gtest/gtest.h>

#include <string>

#include "capture/ctrl/Timecode.h"

namespace qd::ctrl {
namespace {

// Packs hh:mm:ss:ff into BCD.
std::uint32_t Tc(int h, int m, int s, int f, bool dropFrame = false) {
  // Each field takes one byte with its tens in the high four bits, so 59 becomes 0x59 and
  // 01:02:03:04 becomes 0x01020304. The drop-frame flag is or-ed on top.
  auto bcd = [](int v) { return static_cast<std::uint32_t>((v / 10) << 4 | (v % 10)); };
  return bcd(h) << 24 | bcd(m) << 16 | bcd(s) << 8 | bcd(f) | (dropFrame ? kTimecodeDropFrame : 0);
}

std::string Text(std::uint32_t packed, char separator = ':', char last = ':') {
  // Room for a sign, eight digits, three separators and the terminator, 13 in all.
  char out[16];
  FormatTimecode(out, static_cast<std::int32_t>(packed), separator, last);
  return out;
}

TEST(TimecodeTest, FrameCountsAtEveryRate) {
  struct Case {
    std::uint32_t tc;
    std::uint32_t rate;
    std::int32_t frames;
  };
  // Drop-frame counts subtract two labels for each minute except every tenth: an hour is 108000 -
  // 2 x 54 = 107892 and ten minutes are 18000 - 2 x 9 = 17982.
  const Case cases[] = {
      {Tc(1, 0, 0, 0, true), kRate2997, 107892},
      {Tc(0, 10, 0, 0, true), kRate2997, 17982},
      {Tc(0, 1, 0, 2, true), kRate2997, 1800},
      {Tc(0, 0, 1, 0), kRate25, 25},
      {Tc(0, 0, 1, 0) | kTimecodeNegative, kRate25, -25},
      {Tc(0, 1, 0, 0), kRate30, 1800},
      {Tc(0, 1, 0, 2, true), kRate30, 1800},  // flagged: drop-frame at 30
      // 59.94 drops four labels a minute (00 to 03), so 00:01:00;04 is the
      // 3600th frame and ten minutes are 35964 frames (59.94 x 600).
      {Tc(0, 1, 0, 4, true), kRate5994, 3600},
      {Tc(0, 10, 0, 0, true), kRate5994, 35964},
      {Tc(1, 0, 0, 0, true), kRate5994, 215784},
      {Tc(0, 1, 0, 0), kRate60, 3600},
      {Tc(1, 2, 3, 4), kRate24, 3600 * 24 + 2 * 60 * 24 + 3 * 24 + 4},
      {Tc(0, 0, 2, 10), kRate100, 210},
      {Tc(0, 0, 2, 10), kRate48, 106},
      {Tc(0, 0, 2, 10), kRate50, 110},
      {Tc(0, 0, 0, 5) | kTimecodePlus30, kRate60, 35},
  };
  for (const Case& c : cases) {
    std::int32_t frames = -1;
    TimecodeToFrameCount(c.tc, c.rate, &frames);
    EXPECT_EQ(frames, c.frames) << std::hex << c.tc << " rate " << c.rate;
  }
  // A rate code outside the list leaves the output as it was.
  std::int32_t untouched = 77;
  TimecodeToFrameCount(Tc(0, 0, 1, 0), 9, &untouched);
  EXPECT_EQ(untouched, 77);

  // The second argument is frames per second, not a rate code. The drop-frame flag counts at 30
  // and 60 but is ignored at 25, where 10 x 60 x 25 = 15000.
  EXPECT_EQ(TimecodeToFrameCountAtRate(Tc(0, 10, 0, 0, true), 30), 17982);
  EXPECT_EQ(TimecodeToFrameCountAtRate(Tc(0, 10, 0, 0, true), 60), 35964);
  EXPECT_EQ(TimecodeToFrameCountAtRate(Tc(0, 10, 0, 0), 30), 18000);
  EXPECT_EQ(TimecodeToFrameCountAtRate(Tc(0, 10, 0, 0, true), 25), 15000);
  EXPECT_EQ(DecodeDvTimecode(Tc(1, 0, 0, 0, true), false), 107892);
}

TEST(TimecodeTest, FrameCountsBecomeTextAndReadBackAsTheSameCount) {
  struct Case {
    std::int32_t frames;
    std::uint32_t rate;
    char last;
    const char* text;
  };
  const Case cases[] = {
      {0, kRate25, ':', "00:00:00:00"},
      {90000, kRate25, ':', "01:00:00:00"},
      {-1, kRate25, ':', "-00:00:00:01"},
      {-25, kRate25, ';', "-00:00:01;00"},
      {49, kRate50, ':', "00:00:00:49"},  // stored as 19 with the +30 flag
      {1799, kRate2997, ';', "00:00:59;29"},
      {1800, kRate2997, ';', "00:01:00;02"},
      {17982, kRate2997, ';', "00:10:00;00"},
      {107892, kRate2997, ';', "01:00:00;00"},
      {3599, kRate5994, ';', "00:00:59;59"},  // 59.94 counts pairs; an odd count adds one
      {3600, kRate5994, ';', "00:01:00;04"},
      {35964, kRate5994, ';', "00:10:00;00"},
      {3600 * 24 + 5, kRate24, ':', "01:00:00:05"},
      {99, kRate100, '.', "00:00:00.69"},  // the last 30 frames of a second at 100 hold at 69
  };
  for (const Case& c : cases) {
    const std::uint32_t tc = EncodeTimecodeForRate(c.frames, c.rate);
    EXPECT_EQ(Text(tc, ':', c.last), c.text) << c.frames;
    // Frames 70 to 99 are stored as 69, so their count can't be read back.
    if (c.rate == kRate100 && c.frames % 100 >= 70) continue;
    std::int32_t back = -1;
    TimecodeToFrameCount(tc, c.rate, &back);
    EXPECT_EQ(back, c.frames) << c.text;
  }
  // The digits give 0x19 and the flag adds 0x80.
  EXPECT_EQ(EncodeTimecode(49, 50), 0x99u);  // frames 19 | +30 flag
  EXPECT_EQ(EncodeTimecodeForRate(10, 9), 0u);
  // 25 x 61 + 3 is one minute, one second and three frames. With '.' as the separator, the ';'
  // asked for before the frames isn't used.
  EXPECT_EQ(Text(EncodeTimecode(25 * 61 + 3, 25), '.', ';'), "00.01.01.03");
  // Hours beyond what the layout carries hold at 39, and no field reaches
  // the flags.
  const std::uint32_t late = EncodeTimecode(100 * 3600 * 80, 100);
  EXPECT_EQ(Text(late, ':', '.'), "39:00:00.00");
  EXPECT_EQ(late & (kTimecodeNegative | kTimecodeDropFrame | kTimecodePlus30), 0u);
}

TEST(TimecodeTest, DropFrameCountsSkipTheFirstLabelsOfEveryMinuteButTheTenth) {
  for (const bool pairs : {false, true}) {
    const std::int32_t perHour = pairs ? 215784 : 107892;
    const std::uint32_t skipped = pairs ? 4 : 2;
    // Runs four frames into the second hour, so the step over the hour is checked as well.
    for (std::int32_t f = 0; f < perHour + 4; ++f) {
      const std::uint32_t t = EncodeDropFrameTimecode(f, pairs);
      const std::uint32_t minuteUnits = (t >> 16) & 15, seconds = (t >> 8) & 0x7F;
      // The tens of the frames have just two bits, which reach 39; the flag adds 30 for higher
      // labels.
      const std::uint32_t frames = (t & 15) + ((t >> 4) & 3) * 10 + ((t & kTimecodePlus30) ? 30 : 0);
      // Minutes ending in 0 keep all their labels, so only the first second of the other minutes
      // is checked.
      if (minuteUnits != 0 && seconds == 0) {
        ASSERT_GE(frames, skipped) << f;
      }
      std::int32_t back = -1;
      TimecodeToFrameCount(t, pairs ? kRate5994 : kRate2997, &back);
      ASSERT_EQ(back, f);
    }
  }
}

// The one rule for the rate code of a frame rate: the nearest listed rate
// less than 0.1 away, else 2 below 30 and 6 from 30 up. The rates just off
// 24, 30 and 60 are the ones where a band rule would differ.
TEST(TimecodeTest, RateCodesOfFrameRatesAtTheBoundaries) {
  struct Case {
    double fps;
    std::uint32_t code;
  };
  // 24.1 is just over 0.1 from 24 and falls back to 2, as 12 does; 60.1 falls back to 6. 30.05 is
  // 0.05 from 30 and 0.08 from 29.97, so 30 wins.
  const Case cases[] = {
      {23.9, kRate24},
      {23.976, kRate24},
      {24.0, kRate24},
      {24.1, kRate30},
      {25.0, kRate25},
      {29.90, kRate2997},
      {29.97, kRate2997},
      {30000.0 / 1001, kRate2997},
      {30.0, kRate30},
      {30.05, kRate30},
      {48.0, kRate48},
      {50.0, kRate50},
      {59.90, kRate5994},
      {59.94, kRate5994},
      {60000.0 / 1001, kRate5994},
      {60.0, kRate60},
      {60.1, kRate60},
      {100.0, kRate100},
      {12.0, kRate30},
      {120.0, kRate60},
  };
  for (const Case& c : cases) EXPECT_EQ(TimecodeRateFromFps(c.fps), c.code) << c.fps;
}

}  // namespace
}  // namespace qd::ctrl
