#pragma once

#include <atomic>
#include <cstdint>

#include "PlaystageExport.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// What the player's audio output tells the clock about itself.
class IAudioClockSource {
 public:
  virtual ~IAudioClockSource() = default;
  virtual bool IsRunning() = 0;
  // Media seconds per second of play.
  virtual double Rate() = 0;
  virtual yulmediatypes::TickTime StartTime() = 0;
  virtual yulmediatypes::TickTime EndTime() = 0;
  virtual bool Loops() = 0;
  virtual yulmediatypes::TickTime LoopStart() = 0;
};

// The playback clock the audio output drives: an anchor in media time, a
// rate and a stopwatch on the process clock that runs only at rate 1.0.
// One thread writes (the audio thread); any thread reads without a lock,
// retrying while a write is under way.
class PLAYSTAGE_API AudioClock {
 public:
  // The anchor that means "no clock": -1000 seconds.
  static constexpr yulmediatypes::TickTime kNoClock = -1000 * yulmediatypes::kTicksPerSecond;
  // A reported time this far from the prediction re-anchors the clock.
  static constexpr yulmediatypes::TickTime kMaxDrift = yulmediatypes::kTicksPerSecond / 5;

  using Callback = void (*)(std::intptr_t context, std::int64_t anchor);

  struct Reading {
    double elapsedSeconds = 0;
    yulmediatypes::TickTime anchor = kNoClock;
    double rate = 0;
  };

  // `source` (may be null) outlives the clock.
  explicit AudioClock(IAudioClockSource* source = nullptr);

  // The audio output plays `audioTime` now.
  void ClockUpdate(yulmediatypes::TickTime audioTime);
  Reading ReadClock() const;
  void ResetClock();
  // Called with every update made while the audio runs (null removes it).
  void SetCallback(Callback callback, std::intptr_t context);
  std::int32_t Publication() const { return publication_.load(); }
  // The counter a write publishes after `published`: the next value, past
  // the largest one round to the smallest, and never -1 (which marks a
  // write under way), so -2 is followed by 0.
  static std::int32_t NextPublication(std::int32_t published);

 private:
  struct Stopwatch {
    std::int64_t start = 0;  // microseconds of the process clock
    bool stopped = true;
    void Reset() {
      start = 0;
      stopped = true;
    }
    void Restart();
    double Elapsed() const;
  };
  void Publish(const Stopwatch& stopwatch, yulmediatypes::TickTime anchor, double rate);

  IAudioClockSource* source_;
  // Written by the one writer; the published copies below are what readers see.
  Stopwatch stopwatch_;
  yulmediatypes::TickTime anchor_ = kNoClock;
  double rate_ = 0;
  Callback callback_ = nullptr;
  std::intptr_t callbackContext_ = 0;

  std::atomic<std::int32_t> publication_{0};
  std::atomic<std::int64_t> publishedStart_{0};
  std::atomic<bool> publishedStopped_{true};
  std::atomic<std::int64_t> publishedAnchor_{kNoClock};
  std::atomic<double> publishedRate_{0};
};

}  // namespace QV
