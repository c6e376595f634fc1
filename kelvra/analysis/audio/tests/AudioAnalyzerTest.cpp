/*
 * Feeds small synthetic buffers to AudioAnalyzer and compares the returned analysis and the alerts
 * raised on the way with values worked out by hand or by a slow exact formula. The Analyzer
 * subclass records the alert call-backs in order, so a test can read both the result of a buffer
 * and the reports it caused. State such as clip runs, rates, the spectrum window and open alerts
 * carries from one buffer to the next, so the order of the Analyze calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "SoxSignal.h"
#include "analysis/audio/AudioAnalyzer.h"

namespace {

using qd::ctrl::AnalyzerDefect;
using qd::ctrl::AudioAnalysis;
using qd::ctrl::AudioAnalyzer;
using qd::ctrl::AudioSampleView;
using qd::ctrl::PeakByte;

constexpr std::uint32_t kAll = 0x7F000000;

// Keeps every alert it is told about.
class Analyzer : public AudioAnalyzer {
 public:
  explicit Analyzer(std::uint32_t requests = kAll) { AddAnalysisRequest(requests); }
  std::vector<std::pair<bool, AnalyzerDefect>> reports;

  // Samples given as interleaved values of `channels` channels, in a buffer
  // of exactly that size so that the sanitizers see any read beyond it.
  qd::ctrl::AudioAnalysisPtr Analyze(const std::vector<float>& samples, std::uint32_t channels = 2,
                                     std::uint32_t rate = 48000, std::int64_t time = 0) {
    auto exact = std::make_unique<float[]>(samples.size());
    std::copy(samples.begin(), samples.end(), exact.get());
    // Zero channels give zero frames here, which also avoids a division by zero.
    const std::uint32_t frames = channels ? static_cast<std::uint32_t>(samples.size() / channels) : 0;
    return AnalyzeBuffer(AudioSampleView{exact.get(), channels, frames, rate, time});
  }

 protected:
  void OnDefectBegin(const AnalyzerDefect& d) override { reports.push_back({true, d}); }
  void OnDefectEnd(const AnalyzerDefect& d) override { reports.push_back({false, d}); }
};

std::vector<float> Stereo(std::size_t frames, float left, float right) {
  std::vector<float> v(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) v[2 * i] = left, v[2 * i + 1] = right;
  return v;
}

// The float peak is the largest positive sample, so a constant -0.5 reads 0, and it is not limited
// at full scale. The history entry packs four signed bytes: left maximum, left minimum, right
// maximum, right minimum, each the sample times 127, rounded and held to -128 .. 127.
TEST(AudioAnalyzerTest, PeaksAndTheirHistoryEntry) {
  struct Case {
    float left, right;
    float peakLeft, peakRight;
    int bytes[4];
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0.0f, 0.0f, {0, 0, 0, 0}},        // silence
      {-0.5f, 0.25f, 0.0f, 0.25f, {0, -64, 32, 0}},  // round(-63.5) is -64, round(31.75) is 32
      {0.5f, -1.0f, 0.5f, 0.0f, {64, 0, 0, -127}},   // round(63.5) is 64 (to even)
      {1.5f, -2.0f, 1.5f, 0.0f, {127, 0, 0, -128}},  // beyond full scale: held in a byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << " / " << c.right);
    Analyzer a;
    const auto analysis = a.Analyze(Stereo(256, c.left, c.right));
    EXPECT_EQ(analysis->peak[0], c.peakLeft);
    EXPECT_EQ(analysis->peak[1], c.peakRight);
    const std::uint32_t entry = analysis->peakHistory.back();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(PeakByte(entry, i), c.bytes[i]) << i;
    // One buffer makes one entry, so the slot before the newest is still zero in a fresh analyzer.
    EXPECT_EQ(analysis->peakHistory[1022], 0u);
  }
}

TEST(AudioAnalyzerTest, ClipRunsCarryAcrossBuffersAndRatesHalve) {
  Analyzer a(AudioAnalyzer::AnalyzeAudioClipping);
  a.SetParameter("clippingThreshold", 0.95);
  a.SetParameter("clippingDuration", 1);
  auto buffer = Stereo(16, 0.5f, 0.5f);
  // Frames 13 to 15 are above the 0.95 threshold, so the buffer ends inside a run of 3. The run is
  // not counted until a sample below the threshold ends it, which is the first frame of the next
  // buffer: 3 samples at a duration of 1 count as 3.
  for (int i = 13; i < 16; ++i) buffer[2 * i] = 0.99f;
  auto first = a.Analyze(buffer);
  EXPECT_EQ(first->clipRun[0], 3u);
  EXPECT_EQ(first->clipRate[0], 0.0f);
  auto second = a.Analyze(Stereo(16, 0.5f, 0.5f));
  EXPECT_EQ(second->clipRun[0], 0u);
  EXPECT_EQ(second->clipRate[0], 3.0f);

  // Counts 4, 0, 0 give rates 4, 2, 1 (from a fresh analyzer).
  Analyzer b(AudioAnalyzer::AnalyzeAudioClipping);
  std::vector<float> four = Stereo(16, 0.0f, 0.0f);
  // Four separate single samples, each followed by a zero, make four runs of one. They are
  // negative, so this also covers clipping at the lower end. Without new runs the rate halves with
  // each buffer.
  for (int i : {0, 2, 4, 6}) four[2 * i + 1] = -1.0f;
  std::vector<float> rates;
  for (const auto& buf : {four, Stereo(16, 0, 0), Stereo(16, 0, 0)})
    rates.push_back(b.Analyze(buf)->clipRate[1]);
  EXPECT_EQ(rates, (std::vector<float>{4.0f, 2.0f, 1.0f}));
}

TEST(AudioAnalyzerTest, ClippingDurationDividesRunsAndZeroCountsLikeOne) {
  struct Case {
    double duration;
    float rate;
  };
  // One run of 5 clipped samples: 5 / d runs counted.
  for (const Case c : {Case{1, 5.0f}, Case{2, 2.0f}, Case{5, 1.0f}, Case{6, 0.0f}, Case{0, 5.0f}}) {
    SCOPED_TRACE(c.duration);
    Analyzer a(AudioAnalyzer::AnalyzeAudioClipping);
    a.SetParameter("clippingDuration", c.duration);
    auto buffer = Stereo(16, 0.0f, 0.0f);
    // Frames 2 to 6 are above the default threshold of 0.95. The zeros after them end the run
    // within the same buffer, so its count shows in this analysis.
    for (int i = 2; i < 7; ++i) buffer[2 * i] = 0.97f;
    EXPECT_EQ(a.Analyze(buffer)->clipRate[0], c.rate);
  }
}

// 10 log10 of the windowed power, computed exactly in double precision.
std::vector<double> ExactSpectrumDB(const std::vector<float>& stereo, std::size_t firstFrame, int channel) {
  std::vector<double> out(1024);
  // Bin 0 is left at 0 because the test compares it with a fixed value instead. The direct sum
  // takes 2048 terms for each bin, with no fast transform whose error could hide one in the
  // analyzer.
  for (int k = 1; k < 1024; ++k) {
    std::complex<double> sum = 0;
    for (int j = 0; j < 2048; ++j) {
      // A Hamming window across 2048 samples, hence the 2047 in the divisor: the first and the
      // last weight are equal.
      const double w = (0.54 - 0.46 * std::cos(2 * std::numbers::pi * j / 2047.0)) / 65536.0;
      sum +=
          stereo[2 * (firstFrame + j) + channel] * w * std::polar(1.0, 2 * std::numbers::pi * j * k / 2048.0);
    }
    out[k] = 10 * std::log10(std::norm(sum) / 256.0);
  }
  return out;
}

TEST(AudioAnalyzerTest, SpectrumInDecibelsEvery1536FramesAfterTheFirst2048) {
  Analyzer a(AudioAnalyzer::AnalyzeAudioSpectrum);
  const auto signal = kelvra::test::Mix(kelvra::test::SoxSynth("3584s sine 3000 vol 0.5"),
                                        kelvra::test::SoxSynth("3584s whitenoise vol 0.01"));
  // Frames 0..2047 complete the first spectrum, 1536..3583 the second.
  std::vector<float> part1(signal.begin(), signal.begin() + 2 * 2000);
  // The first buffer stops 48 frames short of a full window and this one supplies them, so the
  // first spectrum has to be joined from two buffers. The third buffer brings the 1536 frames that
  // complete the second.
  std::vector<float> part2(signal.begin() + 2 * 2000, signal.begin() + 2 * 2048);
  std::vector<float> part3(signal.begin() + 2 * 2048, signal.end());
  auto none = a.Analyze(part1);
  auto first = a.Analyze(part2);
  auto second = a.Analyze(part3);
  // Both results are compared after the third call, so the first analysis must still hold its own
  // spectrum once a later one has been computed.
  for (const auto& [analysis, start] :
       {std::pair{first, std::size_t{0}}, std::pair{second, std::size_t{1536}}}) {
    SCOPED_TRACE(start);
    for (int channel = 0; channel < 2; ++channel) {
      const auto exact = ExactSpectrumDB(signal, start, channel);
      // The right channel's 1024 bins follow the left channel's.
      const float* got = analysis->spectrum.data() + 1024 * channel;
      EXPECT_EQ(got[0], -100.0f);
      double worst = 0;
      for (int k = 1; k < 1024; ++k) worst = std::max(worst, std::fabs(got[k] - exact[k]));
      EXPECT_LE(worst, 0.5);
    }
  }
  (void)none;
}

TEST(AudioAnalyzerTest, WaveformRingWrapsAndAveragesFourFrames) {
  Analyzer a(AudioAnalyzer::AnalyzeAudioWaveform);
  // If the three left-over frames were carried into the next buffer, its groups of four would
  // straddle two steps of the left ramp and the bytes below would not come out.
  a.Analyze(Stereo(1020 * 4 + 3, 0.0f, 0.0f));  // 1020 entries; the 3 frames left over are ignored
  std::vector<float> buffer;
  for (int e = 0; e < 8; ++e)
    for (int f = 0; f < 4; ++f) buffer.insert(buffer.end(), {(e + 1) / 127.0f, -0.25f + f * 0.125f});
  const auto analysis = a.Analyze(buffer);
  // The ring has 1024 entries and 1020 are used, so the eight new ones fill 1020 to 1023 and go on
  // at 0.
  const int expectedAt[8] = {1020, 1021, 1022, 1023, 0, 1, 2, 3};
  for (int e = 0; e < 8; ++e) {
    EXPECT_EQ(analysis->waveform[2 * expectedAt[e]], e + 1) << e;
    EXPECT_EQ(analysis->waveform[2 * expectedAt[e] + 1], -8) << e;  // round(-0.0625 x 127)
  }
}

TEST(AudioAnalyzerTest, BuffersAreReadByTheirChannelCount) {
  {
    SCOPED_TRACE("mono shows on both sides");
    Analyzer a;
    auto analysis = a.Analyze(std::vector<float>(1000, -0.5f), 1);
    // Bytes 1 and 3 are the left and right minimum; -0.5 x 127 = -63.5 rounds to -64.
    EXPECT_EQ(PeakByte(analysis->peakHistory.back(), 1), -64);
    EXPECT_EQ(PeakByte(analysis->peakHistory.back(), 3), -64);
  }
  {
    SCOPED_TRACE("six channels: the first two are left and right");
    Analyzer a;
    std::vector<float> six;
    // 5000 frames are more than one 4096-frame block, so the checks have evaluated a block by the
    // time their values are read.
    for (int f = 0; f < 5000; ++f) six.insert(six.end(), {0.5f, 0.25f, 1.0f, 1.0f, 1.0f, 1.0f});
    auto analysis = a.Analyze(six, 6);
    EXPECT_EQ(analysis->peak[0], 0.5f);
    EXPECT_EQ(analysis->peak[1], 0.25f);
    // The full-scale channels beyond are not read.
    EXPECT_EQ(analysis->checkValues[0], 0.0f);
    for (const auto& [begins, d] : a.reports) EXPECT_NE(d.type, qd::ctrl::AlertAudioClippingLeft);
  }
  {
    SCOPED_TRACE("no channels, nothing read");
    Analyzer a;
    auto analysis = a.AnalyzeBuffer(AudioSampleView{nullptr, 0, 4096, 48000, 7});
    // A buffer without channels still adds a silent history entry and still sets the latest peak
    // time.
    EXPECT_EQ(analysis->peakHistory.back(), 0u);
    EXPECT_EQ(a.GetLatestPeakTime(), 7);
  }
}

TEST(AudioAnalyzerTest, AlertTimesAreTicksAtTheBufferRate) {
  struct Case {
    std::uint32_t rate;
    std::int64_t ticksPerFrame;
  };
  // Each pair multiplies to the same 254016000000 ticks a second, so a frame is a whole number of
  // ticks at all three rates.
  for (const Case c : {Case{48000, 5292000}, Case{44100, 5760000}, Case{32000, 7938000}}) {
    SCOPED_TRACE(c.rate);
    Analyzer a;
    // Half a second is at least 16000 frames, enough to complete the block that holds frame 5000
    // at each rate.
    auto signal = Stereo(c.rate / 2, 0.25f, 0.25f);
    signal[2 * 5000] = 1.0f;
    a.Analyze(signal, 2, c.rate);
    std::vector<std::pair<bool, AnalyzerDefect>> clipping;
    for (const auto& r : a.reports)
      if (r.second.type == qd::ctrl::AlertAudioClippingLeft) clipping.push_back(r);
    ASSERT_EQ(clipping.size(), 2u);
    EXPECT_TRUE(clipping[0].first);
    EXPECT_EQ(clipping[0].second.start, 5000 * c.ticksPerFrame);
    // An open alert has the end -1; the end report repeats the start and sets the end one frame
    // past the clipped sample.
    EXPECT_EQ(clipping[0].second.end, -1);
    EXPECT_EQ(clipping[0].second.intensity, 1.0);
    EXPECT_FALSE(clipping[1].first);
    EXPECT_EQ(clipping[1].second.start, 5000 * c.ticksPerFrame);
    EXPECT_EQ(clipping[1].second.end, 5001 * c.ticksPerFrame);
  }
}

TEST(AudioAnalyzerTest, AlertsNeedTheirRequestButTheChecksKeepRunning) {
  Analyzer a(AudioAnalyzer::AnalyzeAudioCheckValues);
  const auto analysis = a.Analyze(Stereo(8192, 1.0f, 0.0f));
  EXPECT_TRUE(a.reports.empty());
  EXPECT_GT(analysis->checkValues[0], 0.0f);  // clipping, left
  EXPECT_EQ(analysis->checkValues[1], 0.0f);
  // Check values are stored in pairs, check number times two plus the channel, so 2 * 4 + 1 is the
  // right side of check 4.
  EXPECT_EQ(analysis->checkValues[2 * 4 + 1], 1.0f);  // no signal, right
}

TEST(AudioAnalyzerTest, ANewRateRestartsTheChecksAndEndsOpenAlerts) {
  Analyzer a;
  a.Analyze(Stereo(8192, 0.0f, 0.0f));  // no signal on both sides, open
  ASSERT_EQ(a.reports.size(), 2u);
  a.reports.clear();
  // These 100 frames complete no block, so the open alerts keep their end at frame 8192.
  a.Analyze(Stereo(100, 0.0f, 0.0f), 2, 0);  // a rate of 0 changes nothing
  EXPECT_TRUE(a.reports.empty());
  EXPECT_EQ(a.SampleRate(), 48000u);
  a.Analyze(Stereo(100, 0.0f, 0.0f), 2, 44100);
  ASSERT_EQ(a.reports.size(), 2u);
  for (const auto& [begins, d] : a.reports) {
    EXPECT_FALSE(begins);
    // 8192 x 5292000 ticks; with the 5760000 ticks a frame of the new rate, the end would fall
    // later than the sound it belongs to.
    EXPECT_EQ(d.end, std::int64_t{8192} * 5292000);  // timed at the rate the alert was found at
  }
  EXPECT_EQ(a.SampleRate(), 44100u);
}

TEST(AudioAnalyzerTest, OnlyTheLoudNoiseStepsReachTheRunningChecks) {
  Analyzer a;
  // Names are matched without regard to case: the value set here is read back as lnAttackDB.
  EXPECT_TRUE(a.SetParameter("LNATTACKDB", 20.0));
  EXPECT_TRUE(a.SetParameter("avgSignalDecay", 5.0));
  EXPECT_FALSE(a.SetParameter("noSuchThing", 1.0));
  EXPECT_EQ(a.GetParameter("lnAttackDB"), 20.0);
  EXPECT_EQ(a.GetParameter("avgSignalDecay"), 5.0);
  // Parameters are held as floats, so the default reads back as the float nearest 0.95, not as the
  // double 0.95.
  EXPECT_EQ(a.GetParameter("clippingThreshold"), double{0.95f});
  EXPECT_EQ(a.GetParameter("noSuchThing"), std::nullopt);
  EXPECT_EQ(a.GetParameter("hummingLowDB"), -76.0);
  // A 15.6 dB burst of a steady tone opens a loud-noise alert at the default
  // 12 dB attack, and none once the attack is 20 dB.
  const auto signal = kelvra::test::Join({kelvra::test::SoxSynth("9216s sine 1000 vol 0.05"),
                                          kelvra::test::SoxSynth("512s sine 1000 vol 0.3"),
                                          kelvra::test::SoxSynth("6656s sine 1000 vol 0.05")});
  auto loudNoiseBegins = [&signal](Analyzer& analyzer) {
    analyzer.Analyze(signal);
    int begins = 0;
    for (const auto& [b, d] : analyzer.reports) begins += b && d.type == qd::ctrl::AlertAudioLoudNoiseLeft;
    return begins;
  };
  Analyzer plain;
  EXPECT_EQ(loudNoiseBegins(plain), 1);
  EXPECT_EQ(loudNoiseBegins(a), 0);
}

}  // namespace
