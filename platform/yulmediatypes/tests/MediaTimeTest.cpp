/*
 * Checks the conversions between ticks, frames and seconds, mostly against an independent judge.
 * The first test writes a Python script to a temporary file, passes it lists of rates and times,
 * and compares each printed line with what the library returns. The other tests need no tool and
 * pin down fixed values: the NTSC frame length, the zero and invalid times, the order of rates and
 * the behaviour of a rate of zero.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace {

using namespace yulmediatypes;

// python3's exact fractions judge the tick arithmetic: for every rate
// num/den and time it prints the ticks a frame lasts (only when whole), the
// frame the time falls in (the floor), that frame's start, and the time in
// seconds in lowest terms.
const char* const kJudge = R"(import sys
from fractions import Fraction
from math import floor
TPS = 254016000000
args = sys.argv[1:]
rates = [tuple(map(int, r.split('/'))) for r in args[0].split(',')]
times = [int(t) for t in args[1].split(',')]
for num, den in rates:
    tpf = Fraction(TPS * den, num)
    assert tpf.denominator == 1, (num, den)
    for t in times:
        f = floor(Fraction(t) / tpf)
        s = Fraction(t, TPS)
        start = f * tpf.numerator
        fits = -2**63 <= start < 2**63
        print(num, den, t, tpf.numerator, f, int(fits), start if fits else 0, s.numerator, s.denominator)
)";

// Runs 11 rates against 17 times. Rates and times go out as text and come back in the output, so
// each line read carries all that is needed to repeat the calculation here.
TEST(MediaTime, TicksFramesAndSecondsMatchExactFractions) {
  if (!kelvra::testkit::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  struct Rate {
    std::int64_t num, den;
    FrameRate rate;
  };
  // Each named constant is paired with the fraction it must equal; the fraction goes to the
  // script, and the constant is compared with a rate built from the same fraction.
  const Rate rates[] = {
      {30000, 1001, kFrameRate_VideoNTSC}, {60000, 1001, kFrameRate_VideoNTSC_HD},
      {24000, 1001, kFrameRate_23976},     {25, 1, kFrameRate_VideoPAL},
      {50, 1, kFrameRate_VideoPAL_HD},     {24, 1, kFrameRate_Film24},
      {30, 1, kFrameRate_Video30},         {60, 1, kFrameRate_Video60},
      {48000, 1, kFrameRate_Audio48000},   {44100, 1, kFrameRate_Audio44100},
      {32000, 1, kFrameRate_Audio32000},
  };
  // Frame edges, one tick either side, negative times, whole hours and the
  // far ends of the 64-bit range.
  const std::int64_t ntsc = 8475667200;
  // The 29.97 frame is 254016000000 * 1001 / 30000 = 8475667200 ticks, and the times sit on and
  // around multiples of it. The last one is min() + 1 because that is the negation of max(); min()
  // itself lies outside the range of open times.
  const std::vector<std::int64_t> times = {0,
                                           1,
                                           -1,
                                           ntsc - 1,
                                           ntsc,
                                           ntsc + 1,
                                           -ntsc,
                                           -ntsc - 1,
                                           -ntsc + 1,
                                           3 * ntsc,
                                           kTicksPerSecond,
                                           -kTicksPerSecond,
                                           3600 * kTicksPerSecond + 7,
                                           -3600 * kTicksPerSecond - 7,
                                           123456789012345,
                                           std::numeric_limits<std::int64_t>::max(),
                                           std::numeric_limits<std::int64_t>::min() + 1};
  // Each list becomes one comma-separated argument without spaces, so the shell passes it whole
  // and the script can split it again.
  std::string rateArg, timeArg;
  for (const Rate& r : rates)
    rateArg += (rateArg.empty() ? "" : ",") + std::to_string(r.num) + "/" + std::to_string(r.den);
  for (std::int64_t t : times) timeArg += (timeArg.empty() ? "" : ",") + std::to_string(t);
  const std::string script = kelvra::testkit::TempPath("ticks.py");
  kelvra::testkit::WriteFile(script, kJudge);
  int status = 0;
  std::istringstream out(kelvra::testkit::RunTool(
      "/usr/bin/python3 " + kelvra::testkit::Quote(script) + " " + rateArg + " " + timeArg, &status));
  // Fatal, because the output of a failed script says nothing about the conversions.
  ASSERT_EQ(status, 0);
  int compared = 0;
  std::int64_t num, den, t, tpf, frame, start, sNum, sDen;
  int fits = 0;
  // The order of extraction must match the script's print call. A start outside 64 bits is printed
  // as 0, since reading a number too large for the variable would fail the stream and end the loop
  // early.
  while (out >> num >> den >> t >> tpf >> frame >> fits >> start >> sNum >> sDen) {
    SCOPED_TRACE(std::to_string(num) + "/" + std::to_string(den) + " at " + std::to_string(t));
    FrameRate rate(num, den);
    for (const Rate& r : rates)
      if (r.num == num && r.den == den) {
        EXPECT_EQ(r.rate, rate);
      }
    EXPECT_EQ(rate.GetTicksPerFrame(), tpf);
    // The way back: a rate made from its ticks per frame must equal the one made from the
    // fraction.
    EXPECT_EQ(FrameRate::Create(tpf), rate);
    EXPECT_EQ(ToFrame64(t, rate), frame);
    // The 32-bit frame number clamps where the 64-bit one goes on. At 60 frames a second the
    // largest time lies in frame 2178612064 or so, above 2147483647, so the 32-bit result must be
    // the maximum; at 29.97 the same time still fits.
    if (frame >= std::numeric_limits<std::int32_t>::min() &&
        frame <= std::numeric_limits<std::int32_t>::max())
      EXPECT_EQ(ToFrame32(t, rate), frame);
    else
      EXPECT_EQ(ToFrame32(t, rate), frame < 0 ? std::numeric_limits<std::int32_t>::min()
                                              : std::numeric_limits<std::int32_t>::max());
    // The start of the frame is a time only where it fits in 64 bits.
    if (fits) {
      EXPECT_EQ(AlignToFrame(t, rate), start);
    }
    // The seconds must come back in lowest terms with the sign on the numerator, as Python's
    // fractions print them. The extra parentheses keep the comma inside the braces from splitting
    // the macro's arguments.
    EXPECT_EQ(TimeToRatioTime(t), (RatioTime{sNum, sDen}));
    ++compared;
  }
  // Catches a loop that ended early on a line it could not read: 11 rates times 17 times makes 187
  // lines.
  EXPECT_EQ(compared, static_cast<int>(std::size(rates) * times.size())) << "python3 printed too few lines";
}

// One NTSC frame reduces to exactly 1001/30000 of a second. Zero is 0/1, while the invalid time
// gives 0/0, whose zero denominator sets it apart from every real time.
TEST(MediaTime, NtscFrameIsAWholeTickCount) {
  EXPECT_EQ(kFrameRate_VideoNTSC.GetTicksPerFrame(), 8475667200);
  EXPECT_EQ(TimeToRatioTime(kFrameRate_VideoNTSC.GetTicksPerFrame()), (RatioTime{1001, 30000}));
  EXPECT_EQ(TimeToRatioTime(kTime_Zero), (RatioTime{0, 1}));
  EXPECT_EQ(TimeToRatioTime(kTime_Invalid), (RatioTime{0, 0}));
}

TEST(MediaTime, ZeroRateIsAStillBelowEveryRate) {
  // Listed from slowest to fastest, as the loop compares each rate with the one before it; a new
  // rate has to go in at its place.
  const FrameRate real[] = {FrameRate(1, 1000), kFrameRate_23976,        kFrameRate_VideoNTSC,
                            kFrameRate_Video30, kFrameRate_VideoNTSC_HD, FrameRate(48000, 1)};
  for (std::size_t i = 0; i < std::size(real); ++i) {
    EXPECT_TRUE(real[i] > kFrameRate_Zero);
    EXPECT_TRUE(real[i] >= kFrameRate_Zero);
    EXPECT_FALSE(real[i] < kFrameRate_Zero);
    if (i > 0) {
      EXPECT_TRUE(real[i - 1] < real[i]);
      EXPECT_FALSE(real[i] <= real[i - 1]);
    }
  }
  EXPECT_TRUE(kFrameRate_Zero >= kFrameRate_Zero);
  EXPECT_FALSE(kFrameRate_Zero > kFrameRate_Zero);
  // With no frames to count, each time falls in frame 0 and alignment returns the time unchanged,
  // 12345 here, rather than rounding it to 0.
  EXPECT_EQ(ToFrame64(12345, kFrameRate_Zero), 0);
  EXPECT_EQ(ToFrame32(12345, kFrameRate_Zero), 0);
  EXPECT_EQ(AlignToFrame(12345, kFrameRate_Zero), 12345);
}

}  // namespace
