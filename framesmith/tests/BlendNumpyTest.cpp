/*
 * Random media frames are blended at a series of output times and compared byte for byte with a
 * numpy model of the same arithmetic. The frames, the end time and the output times go to the
 * Python script as text, and it prints one line of hex per output time. The test then walks the
 * same times in the same order, turns the computed samples into sources and weights, blends them
 * and compares the hex. Both sides must therefore agree on sample choice, order, threshold and
 * rounding.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "KWBFoundation/ProcessorFeatures.h"
#include "framesmith/Inc/BlendSamples.h"
#include "framesmith/Inc/FrameBlend.h"
#include "framesmith/tests/TestFrames.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::Row;
using namespace yulmediatypes;

// The script has the frame count written into it as 60 and finds the end time and the output times
// on the lines after the frames, so kMediaFrames cannot change alone.
constexpr int kWidth = 8, kHeight = 2, kMediaFrames = 60;

// numpy's reading of a 25p medium blended into 29.97p: Gaussian weights
// over the media frames around each output time (normalised, the oldest
// earlier frame first, weights of 0.0001 or less left out), then the 8-bit
// float-lane arithmetic: tables of v * w in single precision, colour
// scaled by alpha, sums in source order, / 255, + 0.5, truncated.
const char* const kModel = R"(import sys
import numpy as np
T = 254016000000
u1 = T // 25
lines = open(sys.argv[1]).read().split('\n')
frames = [np.frombuffer(bytes.fromhex(l), dtype=np.uint8).reshape(-1, 4) for l in lines[:60]]
upper = int(lines[60])
for t in [int(x) for x in lines[61].split()]:
    secs = t / T; p1 = u1 / T; p3 = 1001 / 30000
    r = p3 / p1 if p1 <= p3 else 1.0
    early = [t]
    while len(early) < 5:
        s = (early[-1] // u1 - 1) * u1
        if s < 0: break
        early.append(s)
    late = []; prev = t
    while len(late) < 5:
        s = (prev // u1 + 1) * u1
        if s >= upper: break
        late.append(s); prev = s
    ws = [2.0 ** (-((((s // u1) * p1 - secs) / p1) / (0.5 * r)) ** 2) for s in early + late]
    total = sum(ws); ws = [w / total for w in ws]
    pairs = list(zip(early, ws[:len(early)]))[::-1] + list(zip(late, ws[len(early):]))
    pairs = [(s, w) for s, w in pairs if abs(w) > 0.0001]
    acc = np.zeros((frames[0].shape[0], 4), dtype=np.float32)
    for s, w in pairs:
        f = frames[s // u1]
        table = np.array([np.float32(np.longdouble(v) * np.longdouble(w)) for v in range(256)], dtype=np.float32)
        a = f[:, 3].astype(np.float32)
        lanes = np.empty_like(acc)
        for c in range(3): lanes[:, c] = table[f[:, c]] * a
        lanes[:, 3] = table[f[:, 3]] * np.float32(1.0)
        acc = (acc + lanes).astype(np.float32)
    k = np.float32(0.003921568859368563)
    acc[:, :3] = acc[:, :3] * k
    out = np.clip(np.trunc(acc + np.float32(0.5)), 0, 255).astype(np.uint8)
    print(out.tobytes().hex())
)";

TEST(BlendNumpy, TwentyFiveInto2997MatchesNumpyByteForByte) {
  KWB::SetProcessorSupportsSSE2ForTesting(1);
  // A fixed seed gives the same frames on every run, so a mismatch can be reproduced.
  std::mt19937 random(25);
  std::vector<YW::VideoFrameRef> media;
  std::string input;
  for (int i = 0; i < kMediaFrames; ++i) {
    media.push_back(MakeFrame(kPixelFormat_BGRA_4444_8u, kWidth, kHeight));
    std::ostringstream hex;
    for (int y = 0; y < kHeight; ++y) {
      std::uint8_t* row = Row(media.back(), y);
      for (int b = 0; b < kWidth * 4; ++b) {
        row[b] = static_cast<std::uint8_t>(random());
        // Frames 3, 10, 17 and so on up to 59 get zero alpha but keep random colour, which must
        // vanish when colour is scaled by alpha.
        if (i % 7 == 3 && b % 4 == 3) row[b] = 0;  // some transparent frames
        // The shift and mask yield int, so each half prints as a hex digit and not as a character.
        // Going row by row keeps any row padding out of the text.
        hex << std::hex << (row[b] >> 4) << (row[b] & 15);
      }
    }
    input += hex.str() + "\n";
  }
  const TickTime mediaUnit = kFrameRate_VideoPAL.GetTicksPerFrame();
  // The end is exclusive: a sample at or past it is not taken.
  const TickTime upper = kMediaFrames * mediaUnit;
  input += std::to_string(upper) + "\n";
  std::vector<TickTime> times;
  // The last time, 59 steps of 1001/30000 s, is about 1.97 s and falls in media frame 49. Five
  // later samples reach frame 54 at most, so the end never cuts the window, while the first times
  // do run into the start.
  for (int k = 0; k < 60; ++k) times.push_back(k * kFrameRate_VideoNTSC.GetTicksPerFrame());
  for (TickTime t : times) input += std::to_string(t) + " ";
  input += "\n";
  int status = 0;
  // The script runs once for all times, and the loop below reads its output one line per time.
  std::istringstream out(framesmith_test::RunPythonJudge("blend2997", kModel, input, &status));
  ASSERT_EQ(status, 0) << "python3-numpy is missing";
  for (TickTime t : times) {
    const QV::BlendSamples s =
        QV::ComputeBlendSamples(1.0, kFrameRate_VideoPAL, false, t, 0, upper, kFrameRate_VideoNTSC, false);
    std::vector<YW::VideoFrameRef> sources;
    std::vector<double> weights;
    // Earlier samples are stored nearest first, so walking backwards puts the oldest first.
    // Single-precision sums depend on their order, and another order could change a byte.
    for (int i = s.earlierCount - 1; i >= 0; --i) {
      // Weights are already normalised here, and the share of a dropped one is not spread over the
      // rest. At time 0 the model weighs frames 0 and 1 at about 0.941 and 0.059, while frame 2,
      // near 0.00001, falls out.
      if (std::abs(s.earlierWeights[i]) <= 0.0001) continue;
      // The division rounds down to the frame being shown: output 1 lies about 0.83 of a media
      // frame in and gives index 0.
      sources.push_back(media[static_cast<std::size_t>(s.earlierTimes[i] / mediaUnit)]);
      weights.push_back(s.earlierWeights[i]);
    }
    // Later samples already run forward in time, so they follow the earlier ones as they are.
    for (int i = 0; i < s.laterCount; ++i) {
      if (std::abs(s.laterWeights[i]) <= 0.0001) continue;
      sources.push_back(media[static_cast<std::size_t>(s.laterTimes[i] / mediaUnit)]);
      weights.push_back(s.laterWeights[i]);
    }
    YW::VideoFrameRef blended = MakeFrame(kPixelFormat_BGRA_4444_8u, kWidth, kHeight);
    ASSERT_TRUE(QV::BlendFrames(sources.data(), weights.data(), static_cast<std::int32_t>(sources.size()),
                                blended, false, false));
    std::ostringstream hex;
    for (int y = 0; y < kHeight; ++y) {
      const std::uint8_t* row = Row(blended, y);
      for (int b = 0; b < kWidth * 4; ++b) hex << std::hex << (row[b] >> 4) << (row[b] & 15);
    }
    std::string expected;
    // Fails if the script printed fewer results than there are output times.
    ASSERT_TRUE(out >> expected);
    EXPECT_EQ(hex.str(), expected) << "output time " << t << ", " << sources.size() << " sources";
  }
  KWB::SetProcessorSupportsSSE2ForTesting(-1);
}

}  // namespace
