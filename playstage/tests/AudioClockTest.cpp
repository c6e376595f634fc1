/*
 * Feeds an AudioClock reported times through ClockUpdate and checks the anchor, elapsed seconds
 * and rate that ReadClock gives back. The tests shape playback by setting fields of a scripted
 * source and pass time by advancing a manual clock, so nothing sleeps. At rate 1 a reported time
 * is held against the anchor plus the elapsed time; at the other rates tried, or with audio
 * stopped, the update itself becomes the anchor. The last fixture test writes from a second thread
 * while the main one reads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <utility>

#include "AudioClock.h"
#include "base/Clock.h"
#include "yulmediatypes/OpenTime.h"

namespace {

using QV::AudioClock;
using yulmediatypes::kTicksPerSecond;
using yulmediatypes::TickTime;

// The cast drops any fraction of a tick, so expected anchors go through this same conversion and
// can be compared exactly.
constexpr TickTime Seconds(double s) {
  return static_cast<TickTime>(s * static_cast<double>(kTicksPerSecond));
}

// The defaults describe running, unlooped audio at rate 1, the case in which the stopwatch runs.
struct ScriptedSource : QV::IAudioClockSource {
  bool running = true;
  double rate = 1.0;
  TickTime start = 0, end = Seconds(100), loopStart = 0;
  bool loops = false;
  bool IsRunning() override { return running; }
  double Rate() override { return rate; }
  TickTime StartTime() override { return start; }
  TickTime EndTime() override { return end; }
  bool Loops() override { return loops; }
  TickTime LoopStart() override { return loopStart; }
};

class AudioClocks : public ::testing::Test {
 protected:
  base::ManualClock clock_;
  base::ScopedClock installed_{clock_};
  ScriptedSource source_;
  // Holds a pointer to source_, so source_ must be declared first and outlive it.
  AudioClock audio_{&source_};
};

TEST_F(AudioClocks, TheEndsOfTimeSetNoClockAndTheEarliestAnchor) {
  audio_.ClockUpdate(yulmediatypes::kTime_Min);
  EXPECT_EQ(audio_.ReadClock().anchor, AudioClock::kNoClock);
  EXPECT_EQ(audio_.ReadClock().rate, 0);
  audio_.ClockUpdate(yulmediatypes::kTime_Min + kTicksPerSecond);
  EXPECT_EQ(audio_.ReadClock().anchor, yulmediatypes::kTime_Min);
  EXPECT_EQ(audio_.ReadClock().elapsedSeconds, 0);
}

TEST_F(AudioClocks, OnlyRateOneRunsTheStopwatch) {
  audio_.ClockUpdate(Seconds(5));
  clock_.Advance(500000);
  EXPECT_EQ(audio_.ReadClock().anchor, Seconds(5));
  EXPECT_DOUBLE_EQ(audio_.ReadClock().elapsedSeconds, 0.5);
  EXPECT_EQ(audio_.ReadClock().rate, 1.0);

  source_.rate = 2.0;
  audio_.ClockUpdate(Seconds(6));
  clock_.Advance(500000);
  // Half a second at rate 2 leads from 6 s to exactly 7 s, so a drift check scaled by the rate
  // would have kept the anchor at 6 s.
  audio_.ClockUpdate(Seconds(7));
  EXPECT_EQ(audio_.ReadClock().anchor, Seconds(7));  // every update re-anchors
  EXPECT_EQ(audio_.ReadClock().elapsedSeconds, 0);
  EXPECT_EQ(audio_.ReadClock().rate, 2.0);
}

TEST_F(AudioClocks, DriftBeyondAFifthOfASecondReanchors) {
  struct Case {
    double reported;  // seconds, one second after an anchor at 10 s
    TickTime anchor;
  };
  // The prediction is 10 + 1 = 11 s. Reports of 11.1 and 10.9 are 0.1 s off and keep the anchor;
  // 11.3 and 10.7 are 0.3 s off and replace it.
  for (const Case c : {Case{11.1, Seconds(10)}, Case{11.3, Seconds(11.3)}, Case{10.9, Seconds(10)},
                       Case{10.7, Seconds(10.7)}}) {
    // A fresh clock for each case keeps one case's anchor from reaching the next.
    AudioClock audio(&source_);
    audio.ClockUpdate(Seconds(10));
    clock_.Advance(1000000);
    audio.ClockUpdate(Seconds(c.reported));
    EXPECT_EQ(audio.ReadClock().anchor, c.anchor) << c.reported;
  }
}

TEST_F(AudioClocks, LoopingPredictionWrapsToTheLoopStart) {
  source_.loops = true;
  source_.loopStart = Seconds(10);
  source_.start = Seconds(10);
  source_.end = Seconds(20);
  audio_.ClockUpdate(Seconds(19.5));
  clock_.Advance(1000000);
  audio_.ClockUpdate(Seconds(10.5));  // where the prediction of 20.5 s wraps to
  // The report matches the wrapped prediction, yet the anchor moves from 19.5 s, so passing the
  // loop's end re-anchors even without drift.
  EXPECT_EQ(audio_.ReadClock().anchor, Seconds(10.5));
  EXPECT_EQ(audio_.ReadClock().elapsedSeconds, 0);
  // Across the loop's seam the drift is measured the short way round.
  clock_.Advance(9400000);
  audio_.ClockUpdate(Seconds(10.05));  // predicted 19.9, 0.15 s away around the seam
  EXPECT_EQ(audio_.ReadClock().anchor, Seconds(10.5));
}

TEST_F(AudioClocks, WithoutRunningAudioEveryUpdateAnchorsAndStopsTheWatch) {
  int calls = 0;
  // A lambda without captures can serve as a plain function pointer, so the counter's address
  // travels in the context argument.
  audio_.SetCallback([](std::intptr_t context, std::int64_t) { ++*reinterpret_cast<int*>(context); },
                     reinterpret_cast<std::intptr_t>(&calls));
  source_.running = false;
  audio_.ClockUpdate(Seconds(3));
  clock_.Advance(1000000);
  EXPECT_EQ(audio_.ReadClock().anchor, Seconds(3));
  EXPECT_EQ(audio_.ReadClock().elapsedSeconds, 0);
  EXPECT_EQ(calls, 0);
  source_.running = true;
  audio_.ClockUpdate(Seconds(4));
  EXPECT_EQ(calls, 1);
  audio_.ResetClock();
  EXPECT_EQ(audio_.ReadClock().anchor, AudioClock::kNoClock);
}

TEST_F(AudioClocks, ReadersNeverSeeHalfAnUpdate) {
  // The writer's rate moves with every update, so each update re-anchors at
  // its time and the rate it publishes is that time plus two.
  struct MovingSource : ScriptedSource {
    std::atomic<double> next{2.0};
    double Rate() override { return next.load(); }
  } moving;
  AudioClock audio(&moving);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 100000; ++i) {
      // Starts at 2 so that the rate is never 1, where small steps would keep the old anchor.
      moving.next = i + 2.0;
      audio.ClockUpdate(i);
    }
    done = true;
  });
  long reads = 0;
  while (!done.load()) {
    const AudioClock::Reading reading = audio.ReadClock();
    if (reading.anchor >= 0) {
      ASSERT_EQ(reading.rate, static_cast<double>(reading.anchor) + 2.0);
    }
    ++reads;
  }
  writer.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(audio.ReadClock().anchor, 99999);
  EXPECT_EQ(audio.Publication(), 100000);
}

// The counter runs on past its largest value without overflowing and skips
// -1, the mark of a write under way.
TEST(AudioClockPublications, FollowEachOtherAndNeverPublishTheWriteMark) {
  const std::pair<std::int32_t, std::int32_t> steps[] = {
      {0, 1}, {99999, 100000}, {INT32_MAX, INT32_MIN}, {-3, -2}, {-2, 0}};
  for (const auto& [published, next] : steps)
    EXPECT_EQ(AudioClock::NextPublication(published), next) << published;
}

}  // namespace
