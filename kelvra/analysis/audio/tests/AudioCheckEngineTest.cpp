/*
 * Runs AudioCheckEngine on generated signals and compares the frames at which its alerts begin and
 * end with the ones the rules give. Engine feeds the signal in uneven pieces while Recorder notes
 * each change with the engine position of that moment; Episodes then pairs begin and end reports,
 * and Sorted puts them in the order of the expected lists. Most expected frames follow from two
 * grids, blocks of 4096 frames and sub-blocks of 512, so a change to either size moves them. Later
 * tests set parameters directly and look at the derived coefficients and spectra.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "SoxSignal.h"
#include "analysis/audio/AudioCheckEngine.h"
#include "analysis/audio/BitLog.h"

namespace {

using qd::ctrl::AudioCheckEngine;
using qd::ctrl::AudioCheckParams;
using qd::ctrl::AudioCheckState;
using namespace kelvra::test;

// The state is copied at the call, so later changes in the engine do not alter what was recorded.
struct Change {
  int check, channel;
  bool active;
  AudioCheckState state;
  std::int64_t position;  // engine position when it was reported
};

// Reads the position from the engine during the call-back, so the engine must outlive the
// recorder.
class Recorder : public qd::ctrl::AudioCheckNotify {
 public:
  explicit Recorder(const AudioCheckEngine& engine) : engine_(engine) {}
  void CheckChanged(int check, int channel, const AudioCheckState& state) override {
    changes.push_back({check, channel, state.active != 0, state, engine_.Position()});
  }
  std::vector<Change> changes;

 private:
  const AudioCheckEngine& engine_;
};

// One alert from its begin to its end report; end -1 while still open.
struct Episode {
  int channel;
  std::int64_t start, end;
  // EXPECT_EQ on lists of episodes needs this comparison, and the stream operator below makes a
  // failed one readable.
  bool operator==(const Episode&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Episode& e) {
  return out << "{ch " << e.channel << ": " << e.start << " .. " << e.end << "}";
}

// Pairs the reports of one check, for each channel on its own, since both channels can be open at
// once. Episodes come out in the order of their begin reports, which may interleave the channels.
// An end report without an open alert is dropped.
std::vector<Episode> Episodes(const std::vector<Change>& changes, int check) {
  std::vector<Episode> episodes;
  std::int64_t open[2] = {-1, -1};
  // The place of each channel's open episode in the list; the other channel may have added one
  // after it, so the last element is not necessarily the one to close.
  std::size_t index[2] = {0, 0};
  for (const auto& c : changes) {
    if (c.check != check) continue;
    if (c.active) {
      open[c.channel] = c.state.start;
      index[c.channel] = episodes.size();
      episodes.push_back({c.channel, c.state.start, -1});
    } else if (open[c.channel] >= 0) {
      episodes[index[c.channel]].end = c.state.end;
      open[c.channel] = -1;
    }
  }
  return episodes;
}

// The engine is declared before the recorder because the recorder's initializer binds to it. Keep
// an Engine where it was built: its engine is given the address of this object's own recorder.
struct Engine {
  AudioCheckEngine engine;
  Recorder recorder{engine};
  Engine() {
    engine.SetNotify(&recorder);
    engine.Init(48000.0f);
  }
  // Fed in uneven pieces, as a stream delivers them.
  void Feed(const std::vector<float>& stereo) {
    std::size_t done = 0;
    const std::size_t frames = Frames(stereo);
    // Pieces alternate between 1000 and 1024 frames. The first block therefore completes inside
    // the fifth piece (4048 frames before it, 5048 after), which makes the engine join blocks
    // across calls. The last piece is cut to what remains.
    for (std::size_t piece = 1000; done < frames; piece = piece == 1000 ? 1024 : 1000) {
      const std::size_t n = std::min(piece, frames - done);
      engine.Feed(stereo.data() + 2 * done, static_cast<std::uint32_t>(n));
      done += n;
    }
  }
};

std::vector<Episode> Both(std::int64_t start, std::int64_t end) { return {{0, start, end}, {1, start, end}}; }

std::vector<Episode> Both(std::vector<std::pair<std::int64_t, std::int64_t>> spans) {
  std::vector<Episode> out;
  // All spans of the left channel come first, then those of the right, which is the order Sorted
  // gives.
  for (int channel = 0; channel < 2; ++channel)
    for (auto [s, e] : spans) out.push_back({channel, s, e});
  return out;
}

// The sort has to be stable: it compares channels alone, and the episodes within a channel must
// stay in time order.
std::vector<Episode> Sorted(std::vector<Episode> v) {
  std::stable_sort(v.begin(), v.end(),
                   [](const Episode& a, const Episode& b) { return a.channel < b.channel; });
  return v;
}

// Sox-made signals and the frames the checks must time. Positions follow from
// the rules: clipping starts on the first clipped sample and ends one past the
// last; a clipping alert is cut 12000 frames (0.25 s) after its start; no
// signal is decided per 4096-frame block; a loud burst is timed by 512-frame
// sub-blocks; a hum alert covers whole blocks and an episode lasts at most
// 96000 frames (2 s).
struct FixtureCase {
  const char* name;
  // A function rather than the samples, so that a signal is made when its case runs.
  std::function<std::vector<float>()> signal;
  int check;
  std::vector<Episode> expected;
};

TEST(AudioCheckEngineTest, SoxFixturesGiveTheAlertTimes) {
  const FixtureCase cases[] = {
      {"tone at -6 dB: no clipping",
       [] { return SoxSynth("96000s sine 1000 vol 0.5"); },
       qd::ctrl::kCheckClipping,
       {}},
      {"tone at -6 dB: no loud noise",
       [] { return SoxSynth("96000s sine 1000 vol 0.5"); },
       qd::ctrl::kCheckLoudNoise,
       {}},
      {"tone at -6 dB: no low volume",
       [] { return SoxSynth("96000s sine 1000 vol 0.5"); },
       qd::ctrl::kCheckLowVolume,
       {}},
      {"tone at -6 dB: signal present",
       [] { return SoxSynth("96000s sine 1000 vol 0.5"); },
       qd::ctrl::kCheckNoSignal,
       {}},
      // The clipped tone: 1 kHz at four times full scale clips from the second
      // sample of each half cycle to the second before its end.
      {"0.1 s clipped tone",
       [] {
         // A 1 kHz cycle is 48 samples. 4 sin(2 pi / 48) is 0.52 and 4 sin(4 pi / 48) is 1.04, so
         // frame 24002 is the first to clip. By symmetry 28798 is the last, and the end is one
         // past it. The short gaps at the zero crossings do not split the alert.
         return Join({SoxSynth("24000s sine 1000 vol 0.5"), SoxSynth("4800s sine 1000 vol 4"),
                      SoxSynth("48000s sine 1000 vol 0.5")});
       },
       qd::ctrl::kCheckClipping, Both(24002, 28799)},
      {"0.5 s clipped tone is cut after 0.25 s",
       [] {
         // The cut comes at 24002 + 12000 = 36002, which is itself a clipped sample and so starts
         // the second alert. The first ends after the last clipped sample before that, 35998.
         return Join({SoxSynth("24000s sine 1000 vol 0.5"), SoxSynth("24000s sine 1000 vol 4"),
                      SoxSynth("48000s sine 1000 vol 0.5")});
       },
       qd::ctrl::kCheckClipping, Both({{24002, 35999}, {36002, 47999}})},
      {"silence, then a tone",
       [] {
         // 45056 is 11 blocks. The twelfth block holds 2944 silent frames and 1152 frames of tone,
         // which is enough signal to end the alert where that block starts.
         return Join({SoxSynth("48000s sine 1000 vol 0"), SoxSynth("48000s sine 1000 vol 0.5")});
       },
       qd::ctrl::kCheckNoSignal, Both(0, 45056)},
      // Tones at -80, -77.5 and -75 dB RMS: the alert begins below -79 dB, holds
      // inside the 2 dB hysteresis and ends in the block where -77 dB is passed.
      {"no signal with hysteresis",
       [] {
         // The levels are peak values; divided by the square root of 2 they give the RMS,
         // 0.00014142 becoming 0.0001 or -80 dB. The third tone starts at frame 96000, inside the
         // block from 94208, whose mean power is already above -77 dB, so the alert ends at that
         // block's start.
         return Join({SoxSynth("48000s sine 1000 vol 0.00014142"),
                      SoxSynth("48000s sine 1000 vol 0.00018866"),
                      SoxSynth("48000s sine 1000 vol 0.00025149")});
       },
       qd::ctrl::kCheckNoSignal, Both(0, 94208)},
      {"noise burst over quiet noise",
       [] {
         // The burst starts on a sub-block boundary, 82 x 512 = 41984, and covers four sub-blocks
         // up to 44032. The expected end is one sub-block later.
         return Join({SoxSynth("41984s pinknoise vol 0.01"), SoxSynth("2048s whitenoise vol 0.5"),
                      SoxSynth("40000s pinknoise vol 0.01")});
       },
       qd::ctrl::kCheckLoudNoise, Both(41984, 44544)},
      // As when the checks restart at a take's file in the middle of a burst.
      {"a loud sound already running at the start is no noise when it stops",
       [] {
         // The loud part fills the first block exactly, so the engine sees a fall with no rise
         // before it.
         return Join({SoxSynth("4096s sine 1000 vol 0.9"), SoxSynth("48000s sine 1000 vol 0.01")});
       },
       qd::ctrl::kCheckLoudNoise,
       {}},
      {"quiet tone, then loud",
       [] {
         // The tone turns loud at frame 96000, within the sub-block from 95744 to 96256, so the
         // alert ends at the start of that sub-block.
         return Join({SoxSynth("96000s sine 1000 vol 0.03"), SoxSynth("24000s sine 1000 vol 0.5")});
       },
       qd::ctrl::kCheckLowVolume, Both(1024, 95744)},
      {"50 Hz hum over speech-level noise",
       [] { return Mix(SoxSynth("144000s sine 50 vol 0.01"), SoxSynth("144000s pinknoise vol 0.02")); },
       qd::ctrl::kCheckHumming, Both({{0, 98304}, {98304, -1}})},
      {"60 Hz hum over speech-level noise",
       [] { return Mix(SoxSynth("144000s sine 60 vol 0.01"), SoxSynth("144000s pinknoise vol 0.02")); },
       qd::ctrl::kCheckHumming, Both({{0, 98304}, {98304, -1}})},
      {"50 Hz hum under loud noise is not looked for",
       [] { return Mix(SoxSynth("144000s sine 50 vol 0.01"), SoxSynth("144000s pinknoise vol 0.3")); },
       qd::ctrl::kCheckHumming,
       {}},
      {"silence does not hum",
       [] { return SoxSynth("96000s sine 1000 vol 0"); },
       qd::ctrl::kCheckHumming,
       {}},
      {"speech-level noise alone does not hum",
       [] { return SoxSynth("144000s pinknoise vol 0.02"); },
       qd::ctrl::kCheckHumming,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine for each case, so no level, average or open alert carries over.
    Engine e;
    e.Feed(c.signal());
    // Other checks may report on the same signal; the comparison covers the one named in the case.
    EXPECT_EQ(Sorted(Episodes(e.recorder.changes, c.check)), c.expected);
  }
}

TEST(AudioCheckEngineTest, AlertsBeginAndEndWhereTheRulesSay) {
  {
    SCOPED_TRACE("low volume begins once the level stayed in the band for 33600 frames");
    Engine e;
    e.Feed(SoxSynth("96000s sine 1000 vol 0.03"));
    // (A quiet steady tone is also a spectral line, so the hum check speaks too.)
    auto it = std::find_if(e.recorder.changes.begin(), e.recorder.changes.end(),
                           [](const Change& c) { return c.check == qd::ctrl::kCheckLowVolume; });
    ASSERT_NE(it, e.recorder.changes.end());
    const Change& begin = *it;
    EXPECT_TRUE(begin.active);
    EXPECT_EQ(begin.state.start, 1024);
    // The deadline is 34624, and the next multiple of 512 is 34816, or 68 x 512. A begin report
    // already carries an end, here the point the alert has reached.
    EXPECT_EQ(begin.state.end, 1024 + 33600 + 192);  // the first sub-block end at or after the deadline
  }
  {
    SCOPED_TRACE("a dip below the band shorter than 12000 frames does not end a low-volume alert");
    Engine e;
    // The dip is 9600 frames, 0.2 s, so one alert spans all three parts and is still open when the
    // input ends.
    e.Feed(Join({SoxSynth("48000s sine 1000 vol 0.03"), SoxSynth("9600s sine 1000 vol 0"),
                 SoxSynth("48000s sine 1000 vol 0.03")}));
    const auto episodes = Episodes(e.recorder.changes, qd::ctrl::kCheckLowVolume);
    EXPECT_EQ(Sorted(episodes), Both(1024, -1));
  }
  {
    SCOPED_TRACE("a longer dip ends it at the last sub-block in the band");
    Engine e;
    // The 4096 frames of tone at the end are far fewer than the 33600 a new alert needs, so each
    // channel has one episode.
    e.Feed(Join({SoxSynth("48000s sine 1000 vol 0.03"), SoxSynth("24000s sine 1000 vol 0"),
                 SoxSynth("4096s sine 1000 vol 0.03")}));
    const auto episodes = Episodes(e.recorder.changes, qd::ctrl::kCheckLowVolume);
    ASSERT_EQ(episodes.size(), 2u);
    for (const auto& episode : episodes) {
      EXPECT_EQ(episode.start, 1024);
      // The level filter takes nine sub-blocks of silence to fall below the band.
      EXPECT_EQ(episode.end % 512, 0);
      // The tone stops at frame 48000, and 48128 (94 x 512) is the end of the sub-block in which
      // it does, so the alert cannot end earlier.
      EXPECT_GE(episode.end, 48128);
      EXPECT_LE(episode.end, 48128 + 9 * 512);
    }
  }
  {
    SCOPED_TRACE("hum alert begins at the first block end 24000 frames into the hum");
    Engine e;
    e.Feed(Mix(SoxSynth("144000s sine 50 vol 0.01"), SoxSynth("144000s pinknoise vol 0.02")));
    std::vector<std::int64_t> begins;
    for (const auto& c : e.recorder.changes)
      if (c.check == qd::ctrl::kCheckHumming && c.channel == 0 && c.active) begins.push_back(c.position);
    // 24576 is 6 x 4096, the first block end past 24000. The second alert starts at 98304, the
    // first block end past the 96000-frame limit, and waits just as long for its report. The
    // reported start lies well before the report itself.
    EXPECT_EQ(begins, (std::vector<std::int64_t>{24576, 98304 + 24576}));
  }
  {
    SCOPED_TRACE("a loud burst is reported when its fall is seen and ended with the next block");
    Engine e;
    e.Feed(Join({SoxSynth("41984s pinknoise vol 0.01"), SoxSynth("2048s whitenoise vol 0.5"),
                 SoxSynth("40000s pinknoise vol 0.01")}));
    std::vector<std::pair<bool, std::int64_t>> reports;
    for (const auto& c : e.recorder.changes)
      if (c.check == qd::ctrl::kCheckLoudNoise && c.channel == 0) reports.push_back({c.active, c.position});
    // The burst lies in the block that ends at 45056, so its rise and fall are both known there;
    // the end report follows one block later at 49152. These positions are block ends, not ends of
    // the fed pieces.
    EXPECT_EQ(reports, (std::vector<std::pair<bool, std::int64_t>>{{true, 45056}, {false, 49152}}));
  }
}

std::vector<float> Constant(std::size_t frames, float left, float right) {
  std::vector<float> out(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    out[2 * i] = left;
    out[2 * i + 1] = right;
  }
  return out;
}

TEST(AudioCheckEngineTest, SingleClippedSampleIsAOneFrameAlertOfValueOne) {
  Engine e;
  auto signal = SoxSynth("16384s sine 1000 vol 0.5");
  // One full-scale sample on the left; the right channel keeps the plain tone and must stay silent
  // in the reports.
  signal[2 * 5000] = 1.0f;
  e.Feed(signal);
  const auto episodes = Episodes(e.recorder.changes, qd::ctrl::kCheckClipping);
  ASSERT_EQ(episodes, (std::vector<Episode>{{0, 5000, 5001}}));
  for (const auto& c : e.recorder.changes) {
    if (c.check == qd::ctrl::kCheckClipping) {
      EXPECT_EQ(c.state.value, 1.0f);
    }
  }
}

TEST(AudioCheckEngineTest, DisabledClippingNeverClipsAndDisablingEndsAnOpenAlert) {
  Engine e;
  // Clipping still runs at the end of the block, so the alert has no end yet. The right channel is
  // zero and has no clipping alert.
  e.Feed(Constant(4096, 1.0f, 0.0f));  // a whole block at full scale: alert open
  ASSERT_EQ(Episodes(e.recorder.changes, qd::ctrl::kCheckClipping), (std::vector<Episode>{{0, 0, -1}}));
  AudioCheckParams params = e.engine.GetParams();
  // Bit 0 is the clipping check; the bit number is the check number.
  params.enableBits &= ~1u;
  e.engine.SetParams(params);
  // SetParams reports the end itself, at the current position, without waiting for more samples.
  EXPECT_EQ(Episodes(e.recorder.changes, qd::ctrl::kCheckClipping), (std::vector<Episode>{{0, 0, 4096}}));
  const auto before = e.recorder.changes.size();
  // Both channels are at full scale now, one at each end of the range, and neither may report
  // clipping.
  e.Feed(Constant(8192, 1.0f, -1.0f));
  for (std::size_t i = before; i < e.recorder.changes.size(); ++i)
    EXPECT_NE(e.recorder.changes[i].check, qd::ctrl::kCheckClipping);
}

TEST(AudioCheckEngineTest, EndingActiveChecksReportsEveryOpenAlert) {
  Engine e;
  e.Feed(Constant(8192, 0.0f, 0.0f));  // no signal on both channels
  ASSERT_EQ(Episodes(e.recorder.changes, qd::ctrl::kCheckNoSignal), Both(0, -1));
  e.engine.EndActiveChecks();
  // The alerts end at the position reached, 8192, and the second call below finds nothing open to
  // report.
  EXPECT_EQ(Sorted(Episodes(e.recorder.changes, qd::ctrl::kCheckNoSignal)), Both(0, 8192));
  const auto count = e.recorder.changes.size();
  e.engine.EndActiveChecks();
  EXPECT_EQ(e.recorder.changes.size(), count);
}

TEST(AudioCheckEngineTest, DerivedValuesAtTheDefaults) {
  AudioCheckEngine engine;
  engine.Init(48000.0f);
  const auto& d = engine.Values();
  EXPECT_NEAR(d.averageLevelCoefficient, 0.948, 5e-4);
  EXPECT_NEAR(d.levelFilterCoefficient, 0.1376, 5e-4);
  EXPECT_NEAR(d.peakSmoothingCoefficient, 0.169, 5e-4);
  EXPECT_NEAR(engine.DcCoefficient(), 0.00131, 5e-6);
  // In decibels this is -27 dB, and the present level below is -44 dB; low volume is the band
  // between them.
  EXPECT_NEAR(d.lowEdge, 0.0447, 5e-5);
  EXPECT_NEAR(d.presentLevel, 0.00631, 5e-6);
  EXPECT_NEAR(d.noSignalLevel, 0.000126, 5e-7);
  // A factor of 1.122 is 1 dB. Around the level of 0.000126, or -78 dB, it gives a begin below -79
  // dB and an end above -77 dB.
  EXPECT_NEAR(d.noSignalHysteresis, 1.122, 5e-4);
  // Doubling a float adds 2^23 to its bit pattern, so steps are measured in units of 0x1p23. The
  // default attack of 12 dB is a factor of 3.98, or 1.99 doublings.
  EXPECT_NEAR(d.attackStep / 0x1p23, 1.99, 0.01);
  EXPECT_NEAR(d.decayStep / 0x1p23, 1.99, 0.01);
  EXPECT_EQ(d.clipHigh, 32767.0f);
  EXPECT_EQ(d.clipLow, -32768.0f);
  // The float 0.7f is slightly below 0.7. Its product with 48000 is 33599.9994 in double
  // precision, which would truncate to 33599; in float it rounds to 33600.
  EXPECT_EQ(engine.Frames(0.7f), 33600);  // float arithmetic, as the times are stored
}

TEST(AudioCheckEngineTest, NoRateOrNoTimeGivesFiniteCoefficients) {
  struct Case {
    float rate;
    float time;
  };
  // A zero rate or time would lead to a division by zero, and a negative time to a coefficient
  // outside 0 to 1, where a smoothing filter no longer settles.
  for (const Case c : {Case{0.0f, 0.25f}, Case{48000.0f, 0.0f}, Case{0.0f, 0.0f}, Case{48000.0f, -1.0f}}) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " time " << c.time);
    AudioCheckEngine engine;
    engine.Init(c.rate);
    AudioCheckParams p = engine.GetParams();
    p.avgSignalDecay = p.lvFiltTime = p.avgFftDecay = c.time;
    engine.SetParams(p);
    const auto& d = engine.Values();
    for (float v : {d.averageLevelCoefficient, d.levelFilterCoefficient, d.peakSmoothingCoefficient,
                    d.spectrumAveragingCoefficient, engine.DcCoefficient()}) {
      EXPECT_TRUE(std::isfinite(v));
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
    // The checks still run and keep their levels finite.
    Recorder recorder(engine);
    engine.SetNotify(&recorder);
    // Three whole blocks handed over in one call, so a single Feed has to work through several
    // blocks.
    const auto signal = Constant(3 * 4096, 0.25f, -0.25f);
    engine.Feed(signal.data(), 3 * 4096);
    EXPECT_TRUE(std::isfinite(engine.Channel(0).AverageLevel()));
  }
}

TEST(AudioCheckEngineTest, LoudBlocksEndHumAndLeaveTheAverageAlone) {
  Engine e;
  // Ten blocks of hum, more than the six an alert needs, so one is open on each channel.
  e.Feed(Mix(SoxSynth("40960s sine 50 vol 0.01"), SoxSynth("40960s pinknoise vol 0.02")));
  ASSERT_EQ(Episodes(e.recorder.changes, qd::ctrl::kCheckHumming).size(), 2u);
  const auto averaged = e.engine.Channel(0).AveragedSpectrum();
  e.Feed(SoxSynth("4096s sine 1000 vol 0.5"));
  // The loud block covers 40960 to 45056, and the alert ends where that block begins.
  EXPECT_EQ(Sorted(Episodes(e.recorder.changes, qd::ctrl::kCheckHumming)), Both(0, 40960));
  EXPECT_EQ(e.engine.Channel(0).AveragedSpectrum(), averaged);
}

TEST(AudioCheckEngineTest, SpectrumSwitchAloneComputesTheSpectrumButNoAverage) {
  Engine e;
  AudioCheckParams p = e.engine.GetParams();
  // With the hum check off, the spectrum switch is the remaining reason to compute a spectrum, and
  // the average has to stay at zero.
  p.enableBits &= ~(1u << qd::ctrl::kCheckHumming);
  p.spectrumSwitch = 1;
  e.engine.SetParams(p);
  e.Feed(SoxSynth("8192s sine 1500 vol 1"));
  // 1500 Hz is bin 128 of a 4096-point block at 48 kHz; full scale reads about 0.54.
  EXPECT_NEAR(e.engine.Channel(0).Spectrum()[128], 0.54f, 0.02f);
  EXPECT_NEAR(e.engine.Channel(1).Spectrum()[128], 0.54f, 0.02f);
  // Bin 400 is 4687.5 Hz, far from the tone, so it shows how little leaks across the spectrum.
  EXPECT_LT(e.engine.Channel(0).Spectrum()[400], 1e-3f);
  for (float v : e.engine.Channel(0).AveragedSpectrum()) ASSERT_EQ(v, 0.0f);
}

}  // namespace
