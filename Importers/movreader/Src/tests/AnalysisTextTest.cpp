/*
 * Checks the analysis report's text helpers against exact strings: FormatText fills templates,
 * TimeText writes one time value, and FrameDurationText sums up a list of frame durations. The
 * functions are called directly, with no movie or host, so separators and line breaks count too.
 * The flags hold a frame rate in the low bits and the display format above it.
 */
#include <gtest/gtest.h>

#include "AnalysisText.h"

namespace movreader_detail {
namespace {

// The last case passes 90000 + 1525 + 3 frames, at 25 a second 1:01:01:03; }0 leaves out the hour.
TEST(AnalysisTextTest, TemplatesExpandTheirArgumentsAndNothingForMissingOnes) {
  const TimeBase time{25, 1};
  struct Case {
    const char* key;
    std::vector<TextArg> args;
    const char* text;
  } cases[] = {
      {"$$$/t/a=^0 of ^1, /2 and &3", {3, -4, "text", "$$$/t/b=localised"}, "3 of -4, text and localised"},
      {"$$$/t/c=100^^ //done&& 50%%}}", {}, "100^ /done& 50%}"},
      // A translation naming an argument nobody passes: nothing written for it.
      {"$$$/t/d=[^7][/8][&9][%5]", {1}, "[][][][]"},
      {"$$$/t/e=line\\none", {}, "line\none"},
      {"$$$/t/f=%0 }0", {25 * 3600 + 25 * 61 + 3}, "1:01:01:03 01:01:03"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatText(c.key, c.args, 25 | 0x20000, time), c.text) << c.key;
}

// Drop-frame skips two labels each minute except every tenth, so ten minutes are 18000 - 18 =
// 17982 frames. In media units, 25600 / 512 = 50 frames, two seconds.
TEST(AnalysisTextTest, TimesFollowTheDisplayFormat) {
  struct Case {
    std::int64_t value;
    std::uint32_t flags;
    TimeBase time;
    const char* text;
  } cases[] = {
      {250, 25 | 0x10000, {25, 1}, "250"},
      {17982, 30 | 0x40000 | 0x300000, {30, 1}, "00;10;00;00"},  // drop-frame counting
      {1800, 30 | 0x40000 | 0x300000, {30, 1}, "00;01;00;02"},
      {12800 * 2, 25 | 0x20000 | 0x100000, {12800, 512}, "0:00:02:00"},  // media units to frames
      {3 * 16 + 5, 16 | 0x80000, {16, 1}, "3+05"},                       // feet and frames
      {75, 25 | 0x20000 | 0x1000000, {25, 1}, "3:00"},  // leading zeros and separators stripped
      {5, 25 | 0x20000, {0, 1}, ""},
      {5, 25 | 0x70000, {25, 1}, "----"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeText(c.value, c.flags, c.time), c.text) << c.value;
}

// The near-equal durations average 80 / 4 = 20, and 600 / 20 gives 30.
TEST(AnalysisTextTest, FrameDurationsTellDroppedFrames) {
  std::uint64_t frames = 0;
  // 600 time scale: 19 and 21 merge into the 20 of 30 fps.
  EXPECT_EQ(FrameDurationText({20, 19, 21, 20}, 600, 600, &frames),
            "There are 4 frames with a duration of 1/30th.");
  EXPECT_EQ(frames, 4u);
  EXPECT_EQ(FrameDurationText({1, 1, 1, 2}, 25, 25, &frames),
            "This movie appears to have DROPPED FRAMES.\r\nThere are 3 frames with a duration of 1/25th."
            "\r\nThere is 1 frame with a duration of 2/25ths.");
  EXPECT_EQ(FrameDurationText({1001, 1001}, 30000, 30000, &frames),
            "There are 2 frames with a duration of 1/29.97th.");
  EXPECT_EQ(FrameDurationText({2, 2}, 1, 1, &frames), "There are 2 frames with a duration of 2/seconds.");
}

}  // namespace
}  // namespace movreader_detail
