/*
 * Passes sine waves through the resamplers and measures what comes out. Sine makes the input,
 * ResampleAll feeds it through in steps, and Judge writes the output to a temporary file for a
 * numpy script that reports signal-to-noise ratio, delay and leading silence. The tests that need
 * the script are skipped where numpy cannot be imported. The others compare two runs with
 * different step sizes and check which calls are refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioResampler.h"
#include "Soundmill/AudioSubBuffer.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using yulmediatypes::FrameRate;

const FrameRate k44100(44100, 1), k48000(48000, 1);

// A sine of `hz` at 0.5 of full scale, `frames` frames at `rate`, in every
// channel (the second channel a quarter turn on).
KZ::AudioBuffer* Sine(double hz, double rate, std::uint32_t frames, std::uint32_t channels) {
  // Callers put the raw pointer straight into an InterfaceRef, which then holds the buffer.
  auto* b = new KZ::AudioBuffer(16, true);
  b->Init(channels, frames);
  // The quarter turn per channel is the phase the script expects for that channel, so swapped
  // channels would fail the signal-to-noise check.
  for (std::uint32_t c = 0; c < channels; ++c)
    for (std::uint32_t i = 0; i < frames; ++i)
      b->GetChannel(c)[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * i / rate + c * M_PI / 2));
  return b;
}

// Resamples all of `input` in steps of `chunk` output frames the way the
// conform run does: ask for the input a step needs, hand over that much.
std::vector<std::vector<float>> ResampleAll(KZ::IAudioResampler& r, const KZ::AudioBuffer& input,
                                            std::uint32_t outFrames,
                                            const std::vector<std::uint32_t>& chunks) {
  KZ::AudioBuffer out(16, true);
  out.Init(input.GetNumChannels(), outFrames);
  KZ::AudioSubBuffer in, at;
  in.Init(input.GetNumChannels());
  at.Init(input.GetNumChannels());
  in.Assign(input, 0);
  at.Assign(out, 0);
  // The step sizes are used in turn, over and over, and the last step is cut to what is left of
  // outFrames.
  std::size_t step = 0;
  std::uint32_t done = 0;
  while (done < outFrames) {
    const std::uint32_t n = std::min(chunks[step++ % chunks.size()], outFrames - done);
    // Asked anew for each step because the ratio is seldom whole: from 44100 to 48000, 512 output
    // frames stand for 470.4 input frames, and a fixed count would drift.
    const std::uint32_t k = r.GetInputFramesNeeded(n);
    // Stops before reading past the input; the check after the loop then reports the shortfall.
    if (k > in.GetNumFrames()) break;
    EXPECT_EQ(r.Resample(in, at, k, n), 0);
    // Both views move by just what the call took and made, so the next step goes on without a gap
    // or a repeat.
    in.ShiftOffset(k);
    at.ShiftOffset(n);
    done += n;
  }
  EXPECT_EQ(done, outFrames) << "the input ran out early: GetInputFramesNeeded asks for too much";
  std::vector<std::vector<float>> result(out.GetNumChannels());
  for (std::uint32_t c = 0; c < out.GetNumChannels(); ++c)
    result[c].assign(out.GetChannel(c), out.GetChannel(c) + done);
  return result;
}

// numpy judges the output: the SNR against the exact sine delayed by the
// reported delay (the settled part, a filter length in from either end), and
// the delay it finds by itself from the phase of a least-squares fit (whole
// periods from the reported one, which the silence before it pins down).
const char* const kJudge = R"(import sys
import numpy as np
path, channels, rate, hz, delay, skip = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
y = np.fromfile(path, dtype='<f4').astype(np.float64).reshape(channels, -1)
n = np.arange(y.shape[1], dtype=np.float64)
lo, hi = delay + skip, y.shape[1] - skip
worst = 1e9
for c in range(channels):
    phase = c * np.pi / 2
    ideal = 0.5 * np.sin(2 * np.pi * hz * (n - delay) / rate + phase)
    seg, ref = y[c, lo:hi], ideal[lo:hi]
    snr = 10 * np.log10(np.sum(ref ** 2) / np.sum((seg - ref) ** 2))
    worst = min(worst, snr)
    w = 2 * np.pi * hz * n[lo:hi] / rate
    a, b = np.linalg.lstsq(np.stack([np.sin(w), np.cos(w)], 1), seg, rcond=None)[0]
    found = -(np.arctan2(b, a) - phase) * rate / (2 * np.pi * hz)
    period = rate / hz
    # A sine tells the delay only up to whole periods: the silence before
    # the reported delay tells the rest.
    off = (found - delay + period / 2) % period - period / 2
    print('delay', c, delay + off)
print('snr', worst)
print('silent', float(np.max(np.abs(y[:, :delay]))) if delay > 0 else 0.0)
)";

// The -1 defaults fail the tests' checks, so a script that printed nothing cannot pass for a good
// result.
struct Judged {
  double snr = -1, silent = -1;
  std::vector<double> delays;
};

// Runs the script over one set of channels and reads back its figures. The channels must be of
// equal length, because the script splits the file evenly by their count.
Judged Judge(const std::vector<std::vector<float>>& out, double rate, double hz, std::uint32_t delay,
             std::uint32_t skip) {
  Judged j;
  const std::string raw = kelvra::testkit::TempPath("out.f32");
  {
    // The inner scope closes the file, and so flushes it, before the script opens it. The channels
    // are written one after another, not interleaved.
    std::ofstream f(raw, std::ios::binary);
    for (const auto& c : out) f.write(reinterpret_cast<const char*>(c.data()), c.size() * sizeof(float));
  }
  const std::string script = kelvra::testkit::TempPath("judge.py");
  kelvra::testkit::WriteFile(script, kJudge);
  int status = 0;
  std::istringstream text(kelvra::testkit::RunTool(
      "/usr/bin/python3 " + kelvra::testkit::Quote(script) + " " + kelvra::testkit::Quote(raw) + " " +
          std::to_string(out.size()) + " " + std::to_string(rate) + " " + std::to_string(hz) + " " +
          std::to_string(delay) + " " + std::to_string(skip),
      &status));
  EXPECT_EQ(status, 0);
  std::string word;
  // Each figure follows its name, so the order of the script's lines does not matter. The channel
  // number is read only to step over it; delays are kept in the order printed, which is channel
  // order.
  while (text >> word) {
    if (word == "delay") {
      int c;
      double d;
      text >> c >> d;
      j.delays.push_back(d);
    } else if (word == "snr") {
      text >> j.snr;
    } else if (word == "silent") {
      text >> j.silent;
    }
  }
  return j;
}

bool HaveNumpy() {
  int status = 0;
  kelvra::testkit::RunTool("/usr/bin/python3 -c 'import numpy'", &status);
  return status == 0;
}

TEST(AudioResampler, SineThroughEachQualityMatchesNumpyAtTheReportedDelay) {
  if (!HaveNumpy()) GTEST_SKIP() << "python3-numpy missing";
  struct Case {
    yulmediatypes::RenderQuality quality;
    FrameRate from, to;
    double fromHz, toHz;
    double minSnr;
  };
  const Case cases[] = {
      {yulmediatypes::kRenderQuality_Full, k44100, k48000, 44100, 48000, 100},
      {yulmediatypes::kRenderQuality_Full, k48000, k44100, 48000, 44100, 100},
      {yulmediatypes::kRenderQuality_Reduced, k44100, k48000, 44100, 48000, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.quality) + ": " + std::to_string(c.fromHz) + " to " +
                 std::to_string(c.toHz));
    KWB::InterfaceRef<KZ::IAudioResampler> r = KZ::AudioResamplerFactory::CreateAudioResampler(c.quality);
    ASSERT_EQ(r->InitializeResampler(c.from, c.to, 2, 0), 0);
    // Two seconds go in and 1.9 are asked for. From 44100 to 48000 that is 91200 output frames out
    // of 83790 input frames, which leaves 4410 to spare.
    KWB::InterfaceRef<KZ::AudioBuffer> in(Sine(1000, c.fromHz, static_cast<std::uint32_t>(c.fromHz * 2), 2));
    const std::uint32_t outFrames = static_cast<std::uint32_t>(c.toHz * 1.9);
    const auto out = ResampleAll(*r, *in, outFrames, {512});
    const std::uint32_t delay = r->GetDelay();
    EXPECT_GT(delay, 0u);
    EXPECT_LT(delay, 8192u);
    // 4096 frames are left out after the delay and again at the end, where the filter has not
    // settled or the input is cut off.
    const Judged j = Judge(out, c.toHz, 1000, delay, 4096);
    EXPECT_GE(j.snr, c.minSnr);
    EXPECT_EQ(j.silent, 0.0) << "the delay's frames are silence";
    ASSERT_EQ(j.delays.size(), 2u);
    // The delay may differ by a thousandth of an output frame, so an error of even one whole frame
    // fails.
    for (double d : j.delays) EXPECT_NEAR(d, delay, 1e-3) << "numpy finds another delay";
  }
}

TEST(AudioResampler, OutputDoesNotDependOnTheStepSizes) {
  KWB::InterfaceRef<KZ::AudioBuffer> in(Sine(997, 44100, 44100, 1));
  // Each run gets a new resampler, so no history from one reaches the other.
  auto run = [&](const std::vector<std::uint32_t>& chunks) {
    KWB::InterfaceRef<KZ::IAudioResampler> r =
        KZ::AudioResamplerFactory::CreateAudioResampler(yulmediatypes::kRenderQuality_Full);
    EXPECT_EQ(r->InitializeResampler(k44100, k48000, 1, 0), 0);
    return ResampleAll(*r, *in, 40000, chunks);
  };
  const auto steady = run({512});
  // Steps of one or two frames beside one of 3000 make the resampler carry its state over very
  // uneven calls.
  const auto ragged = run({1, 7, 3000, 64, 511, 2});
  // Equal lengths are needed before the loop below reads both by the same index; a run that ended
  // early would be shorter.
  ASSERT_EQ(steady[0].size(), ragged[0].size());
  double worst = 0;
  for (std::size_t i = 0; i < steady[0].size(); ++i)
    worst = std::max(worst, std::fabs(double(steady[0][i]) - ragged[0][i]));
  // A small bound, not equality, leaves room for float rounding that differs with the step sizes.
  EXPECT_LT(worst, 1e-6);
}

TEST(AudioResampler, RefusesWhatItCannotDo) {
  KWB::InterfaceRef<KZ::IAudioResampler> r =
      KZ::AudioResamplerFactory::CreateAudioResampler(yulmediatypes::kRenderQuality_Full);
  KZ::AudioBuffer one(16, true), two(16, true);
  one.Init(1, 1024);
  two.Init(2, 1024);
  EXPECT_EQ(r->GetInputFramesNeeded(512), 0u);
  EXPECT_EQ(r->Resample(two, two, 10, 10), -1) << "not initialised";
  // Refused set-ups: a zero rate, no channels, and a last argument other than 0. None of them may
  // spoil the valid one that follows.
  EXPECT_EQ(r->InitializeResampler(yulmediatypes::kFrameRate_Zero, k48000, 2, 0), -1);
  EXPECT_EQ(r->InitializeResampler(k44100, k48000, 0, 0), -1);
  EXPECT_EQ(r->InitializeResampler(k44100, k48000, 2, 1), -1);
  ASSERT_EQ(r->InitializeResampler(k44100, k48000, 2, 0), 0);
  EXPECT_EQ(r->Resample(one, two, 10, 10), -1) << "too few input channels";
  EXPECT_EQ(r->Resample(two, one, 10, 10), -1) << "too few output channels";
  EXPECT_EQ(r->Resample(two, two, 2000, 10), -1) << "more input than the buffer holds";
  // 480 * 147 / 160 is exactly 441. Had a refused call taken its 10 input frames, the count would
  // be different.
  EXPECT_EQ(r->GetInputFramesNeeded(480), 441u) << "nothing was taken by the refusals";
}

TEST(AudioResampler, SpecializedPrimingLandsOnTheRequestedTime) {
  if (!HaveNumpy()) GTEST_SKIP() << "python3-numpy missing";
  EXPECT_TRUE(KZ::AudioResamplerFactory::IsSpecializedResamplerAvailable(k44100, k48000));
  EXPECT_TRUE(
      KZ::AudioResamplerFactory::IsSpecializedResamplerAvailable(FrameRate(32000, 1), FrameRate(96000, 1)));
  EXPECT_FALSE(
      KZ::AudioResamplerFactory::IsSpecializedResamplerAvailable(yulmediatypes::kFrameRate_Zero, k48000));
  // Also turned down are a rate as low as 500 and one that is not a whole number, 30000/1001.
  EXPECT_FALSE(KZ::AudioResamplerFactory::IsSpecializedResamplerAvailable(k44100, FrameRate(500, 1)));
  EXPECT_FALSE(KZ::AudioResamplerFactory::IsSpecializedResamplerAvailable(k44100, FrameRate(30000, 1001)));
  EXPECT_FALSE(KZ::AudioResamplerFactory::CreateSpecializedResampler(k44100, k48000, 0));
  auto r = KZ::AudioResamplerFactory::CreateSpecializedResampler(k44100, k48000, 1);
  ASSERT_TRUE(r);
  const std::uint32_t inDelay = r->GetDelayInInputFrames(), outDelay = r->GetDelayInOutputFrames();
  // The priming input is whole cycles of 147 input to 160 output frames.
  EXPECT_EQ(inDelay % 147, 0u);
  // The output delay is the priming input at the new rate plus the resampler's own delay. Priming
  // of 1470 input frames, say, would add 1600 output frames. Multiplying both sides keeps the test
  // in whole numbers.
  EXPECT_EQ((outDelay - r->GetDelay()) * 147, inDelay * 160);
  // Read from a second in: start the input the delay earlier, drop the
  // primed output, and the rest starts at that second.
  KWB::InterfaceRef<KZ::AudioBuffer> source(Sine(1000, 44100, 44100 * 3, 1));
  KZ::AudioSubBuffer in;
  in.Init(1);
  in.Assign(*source, 44100 - inDelay);
  // The position is in output frames, and 48000 of them last as long as 44100 input frames: 300
  // whole cycles either way. It is set before the input count is asked for.
  r->SetPosition(48000);
  const std::uint32_t want = 48000;
  KZ::AudioBuffer out(16, true);
  // Room for the primed frames that are dropped as well as for the second that is kept.
  out.Init(1, want + outDelay);
  const std::uint32_t k = r->GetInputFramesNeeded(want + outDelay);
  ASSERT_LE(k, in.GetNumFrames());
  ASSERT_EQ(r->Process(in, out, k, want + outDelay), 0);
  std::vector<std::vector<float>> kept(1);
  kept[0].assign(out.GetChannel(0) + outDelay, out.GetChannel(0) + outDelay + want);
  // At a second in, 1 kHz is back at phase 0: the kept output is the sine
  // itself, no delay.
  const Judged j = Judge(kept, 48000, 1000, 0, 64);
  EXPECT_GE(j.snr, 100);
  ASSERT_EQ(j.delays.size(), 1u);
  EXPECT_NEAR(j.delays[0], 0, 1e-3);
}

}  // namespace
