/*
 * Checks QV::ComputeBlendSamples against an independent model that runs in Python. The first test
 * builds a list of cases, writes them one per line for the script, then reads the script's answers
 * back in the same order, so the list must not change between writing and reading. Times must
 * match exactly and weights to within rounding. The second test covers inputs for which there is
 * no frame grid to blend over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "framesmith/Inc/BlendSamples.h"
#include "framesmith/tests/TestFrames.h"
#include "yulmediatypes/OpenTime.h"

namespace {

using namespace yulmediatypes;

// The sample set in python: frame indices with exact integer division (as
// fractions of ticks), weights 2^-(x/(r/2))^2 normalised to sum 1.
const char* const kModel = R"(import sys
from fractions import Fraction
T = 254016000000
for line in open(sys.argv[1]):
    speed, u1, f1, t, lo, hi, u3, f3 = line.split()
    speed = float(speed); u1, t, lo, hi, u3 = int(u1), int(t), int(lo), int(hi), int(u3)
    if f1 == '1': u1 //= 2
    if f3 == '1': u3 //= 2
    secs = t / T
    p1 = u1 / T
    p3 = speed * u3 / T
    r = p3 / p1 if p1 <= p3 else 1.0
    frame = lambda s: Fraction(s, u1).__floor__()
    def w(s):
        x = (frame(s) * p1 - secs) / p1
        return 2.0 ** (-((x / (0.5 * r)) ** 2))
    early, late = [t], []
    while len(early) < 5:
        s = (frame(early[-1]) - 1) * u1
        if s < lo: break
        early.append(s)
    prev = t
    while len(late) < 5:
        s = (frame(prev) + 1) * u1
        if s >= hi: break
        late.append(s); prev = s
    ws = [w(s) for s in early + late]
    total = sum(ws)
    ws = [x / total for x in ws] if total != 0 else ws
    print(len(early), len(late), ' '.join(str(s) for s in early + late), ' '.join(repr(x) for x in ws))
)";

TEST(BlendSamples, MatchAFractionsModelOverRatesSpeedsAndBounds) {
  struct Rates {
    FrameRate media, output;
    bool mediaFields, outputFields;
  };
  const Rates rates[] = {{kFrameRate_VideoPAL, kFrameRate_VideoNTSC, false, false},
                         {kFrameRate_23976, kFrameRate_VideoPAL, false, true},
                         {kFrameRate_VideoNTSC, kFrameRate_VideoPAL, true, false},
                         {kFrameRate_Video60, kFrameRate_23976, false, false}};
  std::mt19937_64 random(3);
  struct Case {
    double speed;
    Rates rates;
    TickTime t, lo, hi;
  };
  std::vector<Case> cases;
  for (const Rates& r : rates) {
    for (double speed : {1.0, 0.5, 2.0, 3.7}) {
      // The generator has a fixed seed and its algorithm is set by the C++ standard, so every run
      // draws the same times, all within the first twenty seconds.
      const TickTime t = static_cast<TickTime>(random() % (kTicksPerSecond * 20));
      cases.push_back({speed, r, t, 0, kTime_Max});
      // Tight bounds cut both lists short of five. With t between two frame starts, the frame
      // before falls below lo, leaving t alone on the early side, and two later starts fit below
      // hi. With media fields the step is half as long, so the counts become two and four.
      cases.push_back({speed, r, t, t - r.media.GetTicksPerFrame(), t + 2 * r.media.GetTicksPerFrame()});
    }
  }
  std::string lines;
  for (const Case& c : cases) {
    std::ostringstream line;
    // Seventeen significant digits let a double such as 3.7 survive the trip through text
    // unchanged. The bools print as 1 or 0, which the script compares as text.
    line.precision(17);
    line << c.speed << " " << c.rates.media.GetTicksPerFrame() << " " << c.rates.mediaFields << " " << c.t
         << " " << c.lo << " " << c.hi << " " << c.rates.output.GetTicksPerFrame() << " "
         << c.rates.outputFields << "\n";
    lines += line.str();
  }
  int status = 0;
  std::istringstream out(framesmith_test::RunPythonJudge("blendsamples", kModel, lines, &status));
  ASSERT_EQ(status, 0);
  for (const Case& c : cases) {
    const QV::BlendSamples mine = QV::ComputeBlendSamples(c.speed, c.rates.media, c.rates.mediaFields, c.t,
                                                          c.lo, c.hi, c.rates.output, c.rates.outputFields);
    int early = 0, late = 0;
    ASSERT_TRUE(out >> early >> late);
    // A wrong count has to stop the test, since the counts size the reads and bound the indexing
    // below.
    ASSERT_EQ(mine.earlierCount, early) << c.t;
    ASSERT_EQ(mine.laterCount, late) << c.t;
    std::vector<TickTime> times(static_cast<std::size_t>(early + late));
    for (auto& t : times) out >> t;
    std::vector<double> weights(times.size());
    for (auto& w : weights) out >> w;
    double sum = 0;
    for (int i = 0; i < early; ++i) {
      EXPECT_EQ(mine.earlierTimes[i], times[static_cast<std::size_t>(i)]);
      EXPECT_NEAR(mine.earlierWeights[i], weights[static_cast<std::size_t>(i)], 1e-15);
      sum += mine.earlierWeights[i];
    }
    for (int i = 0; i < late; ++i) {
      // The script prints the early samples first, so later sample i sits at early + i.
      EXPECT_EQ(mine.laterTimes[i], times[static_cast<std::size_t>(early + i)]);
      EXPECT_NEAR(mine.laterWeights[i], weights[static_cast<std::size_t>(early + i)], 1e-15);
      sum += mine.laterWeights[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
  }
}

TEST(BlendSamples, StillsAndRatesWithoutAGridTakeTheFrameAtTheTime) {
  for (const auto& [media, output] :
       {std::pair{kFrameRate_Zero, kFrameRate_VideoPAL}, std::pair{kFrameRate_VideoPAL, kFrameRate_Zero}}) {
    const QV::BlendSamples s = QV::ComputeBlendSamples(1.0, media, false, 12345, 0, kTime_Max, output, false);
    EXPECT_EQ(s.earlierCount, 1);
    EXPECT_EQ(s.laterCount, 0);
    // The time comes back as given, not rounded to a frame start of whichever rate is nonzero.
    EXPECT_EQ(s.earlierTimes[0], 12345);
    EXPECT_EQ(s.earlierWeights[0], 1.0);
  }
}

}  // namespace
