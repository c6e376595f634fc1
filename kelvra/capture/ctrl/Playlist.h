#pragma once

#include <cstdint>
#include <cstdio>

#include "framework/property/RefCounted.h"

namespace qd::ctrl {

// Where a running item plays: the media position at the clock base, the end,
// and the rate.
struct PlayRecord {
  std::int64_t position = 0;
  std::int64_t end = 0;
  double rate = 0.0;
};

// Says where to play for a time elapsed since the item started.
class Playlist : public qd::RefCounted {
 public:
  Playlist() : RefCounted(1) {}
  // The elapsed time after which the position stops advancing.
  virtual std::int64_t GetLimit() = 0;
  // The media position after `elapsed` ticks of play.
  virtual std::int64_t GetPosition(std::int64_t elapsed) = 0;
  virtual void FillPlayRecord(PlayRecord* record, std::int64_t elapsed) = 0;
  // One line describing the playlist on standard output.
  virtual void Print() = 0;
  // The play record for `elapsed` (FillPlayRecord under its other name).
  void GetState(std::int64_t elapsed, PlayRecord* record) { FillPlayRecord(record, elapsed); }
};

// Plays from `start` at a constant rate until `limit` ticks have elapsed,
// then holds. Products are computed in double precision and truncated toward
// zero.
class RampPlaylist : public Playlist {
 public:
  RampPlaylist(std::int64_t start, std::int64_t limit, double rate)
      : start_(start), limit_(limit), rate_(rate) {}

  std::int64_t GetLimit() override { return limit_; }
  std::int64_t GetPosition(std::int64_t elapsed) override {
    const std::int64_t held = elapsed < limit_ ? elapsed : limit_;
    return start_ + static_cast<std::int64_t>(static_cast<double>(held) * rate_);
  }
  // The position without the limit, and the time left until it (negative
  // once it has passed).
  void FillPlayRecord(PlayRecord* record, std::int64_t elapsed) override {
    record->position = static_cast<std::int64_t>(static_cast<double>(elapsed) * rate_) + start_;
    record->end = limit_ - elapsed;
    record->rate = rate_;
  }
  void Print() override {
    std::printf("Ramp(%lld, %f, %lld)", static_cast<long long>(start_), rate_,
                static_cast<long long>(limit_));
    std::fflush(stdout);
  }

 private:
  std::int64_t start_;
  std::int64_t limit_;
  double rate_;
};

}  // namespace qd::ctrl
