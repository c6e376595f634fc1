/*
 * Estimates the audio position from an anchor time, the wall-clock time since that anchor and a
 * rate. ClockUpdate takes each reported audio time, works on local copies of the state and decides
 * whether the anchor still holds or has to move. The outcome is published through atomics guarded
 * by a counter, which ReadClock copies without a lock and retries when a write got in between.
 * ResetClock and ClockUpdate both write the state, so their calls must not overlap.
 */
#include "AudioClock.h"

#include <cstdlib>

#include "base/Clock.h"
#include "yulmediatypes/OpenTime.h"

namespace QV {

using yulmediatypes::kTicksPerSecond;
using yulmediatypes::TickTime;

namespace {

TickTime SecondsToTicks(double seconds) {
  return static_cast<TickTime>(seconds * static_cast<double>(kTicksPerSecond));
}

double ElapsedSince(std::int64_t start, bool stopped) {
  // A stopped stopwatch adds nothing, which leaves a reading at its anchor; a clock that stepped
  // back also counts as 0.
  if (stopped) return 0;
  const double seconds = static_cast<double>(base::CurrentClock().Microseconds() - start) / 1e6;
  return seconds > 0 ? seconds : 0;
}

}  // namespace

void AudioClock::Stopwatch::Restart() {
  start = base::CurrentClock().Microseconds();
  stopped = false;
}

double AudioClock::Stopwatch::Elapsed() const { return ElapsedSince(start, stopped); }

AudioClock::AudioClock(IAudioClockSource* source) : source_(source) {}

void AudioClock::SetCallback(Callback callback, std::intptr_t context) {
  callback_ = callback;
  callbackContext_ = context;
}

void AudioClock::ResetClock() {
  stopwatch_.Reset();
  anchor_ = kNoClock;
  rate_ = 0;
  Publish(stopwatch_, anchor_, rate_);
}

void AudioClock::ClockUpdate(TickTime audioTime) {
  Stopwatch stopwatch = stopwatch_;
  TickTime anchor = anchor_;
  double rate = rate_;
  if (audioTime == yulmediatypes::kTime_Min) {
    stopwatch.Reset();
    rate = 0;
    anchor = kNoClock;
  } else if (audioTime == yulmediatypes::kTime_Min + kTicksPerSecond) {
    stopwatch.Reset();
    rate = 0;
    anchor = yulmediatypes::kTime_Min;
  } else if (source_ != nullptr && source_->IsRunning()) {
    const double r = source_->Rate();
    const bool rateIsOne = r == 1.0;
    // True for every rate other than 1, so at such rates each update moves the anchor and stops
    // the stopwatch; only rate 1 is extrapolated.
    const bool changed = r != rate || !rateIsOne;
    if ((anchor < 0 && audioTime >= 0) || changed) {
      anchor = audioTime;
      stopwatch.Restart();
      if (!rateIsOne) stopwatch.Reset();
    } else if (audioTime == anchor) {
      // The audio has not moved from the anchor, so elapsed time must not run ahead of it.
      stopwatch.Reset();
    } else if (audioTime >= 0) {
      TickTime predicted = anchor + SecondsToTicks(stopwatch.Elapsed() * r);
      const bool loops = source_->Loops();
      const TickTime start = source_->StartTime();
      const TickTime end = source_->EndTime();
      const TickTime loopStart = source_->LoopStart();
      if (r > 0 && predicted >= end) {
        if (loops) {
          // Carries the overshoot into the loop: with loopStart 100, end 500 and predicted 530,
          // the new anchor is 130.
          predicted = predicted + loopStart - end;
          anchor = predicted;
          stopwatch.Restart();
        } else {
          predicted = end;
        }
      } else if (r < 0 && predicted < start) {
        if (loops) {
          anchor = end + (predicted - start);
          stopwatch.Restart();
        } else {
          predicted = start;
        }
      }
      TickTime drift = std::llabs(predicted - audioTime);
      if (loops) {
        const TickTime length = end - loopStart;
        // Measures the shorter way round the loop: with length 400, predicted 490 and audioTime
        // 110, the drift is 20, not 380.
        if (length > 0 && drift > length - drift) drift = length - drift;
      }
      if (drift > kMaxDrift) {
        anchor = audioTime;
        stopwatch.Restart();
      }
    }
    // Runs before the new state is published, so a ReadClock inside the callback still gives the
    // earlier reading.
    if (callback_ != nullptr) callback_(callbackContext_, anchor);
    rate = r;
  } else {
    // With no running source the reported time is taken as it is, and the last rate is kept.
    anchor = audioTime;
    stopwatch.Reset();
  }
  stopwatch_ = stopwatch;
  anchor_ = anchor;
  rate_ = rate;
  Publish(stopwatch, anchor, rate);
}

void AudioClock::Publish(const Stopwatch& stopwatch, TickTime anchor, double rate) {
  // While the counter is -1 readers wait; the release store at the end lets them in again.
  const std::int32_t old = publication_.exchange(-1, std::memory_order_acq_rel);
  publishedStart_.store(stopwatch.start, std::memory_order_relaxed);
  publishedStopped_.store(stopwatch.stopped, std::memory_order_relaxed);
  publishedAnchor_.store(anchor, std::memory_order_relaxed);
  publishedRate_.store(rate, std::memory_order_relaxed);
  publication_.store(NextPublication(old), std::memory_order_release);
}

std::int32_t AudioClock::NextPublication(std::int32_t published) {
  // Skips -1, which is reserved for a write in progress. The unsigned addition lets the largest
  // value wrap without signed overflow.
  if (published == -2) return 0;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(published) + 1u);
}

AudioClock::Reading AudioClock::ReadClock() const {
  for (;;) {
    const std::int32_t seen = publication_.load(std::memory_order_acquire);
    if (seen == -1) continue;
    Reading reading;
    // Acquire loads keep the second look at the counter after them.
    reading.anchor = publishedAnchor_.load(std::memory_order_acquire);
    reading.rate = publishedRate_.load(std::memory_order_acquire);
    const std::int64_t start = publishedStart_.load(std::memory_order_acquire);
    const bool stopped = publishedStopped_.load(std::memory_order_acquire);
    // A changed counter means the four values may mix two publications, so they are read again.
    if (publication_.load(std::memory_order_relaxed) != seen) continue;
    reading.elapsedSeconds = ElapsedSince(start, stopped);
    return reading;
  }
}

}  // namespace QV
