#pragma once

#include <cstdint>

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
  virtual void FillPlayRecord(PlayRecord* record, std::int64_t elapsed) = 0;
};

// Plays from `start` to `end` at a constant rate.
class RampPlaylist : public Playlist {
 public:
  RampPlaylist(std::int64_t start, std::int64_t end, double rate) : start_(start), end_(end), rate_(rate) {}
  void FillPlayRecord(PlayRecord* record, std::int64_t elapsed) override {
    record->position = static_cast<std::int64_t>(static_cast<double>(elapsed) * rate_) + start_;
    record->end = end_ - elapsed;
    record->rate = rate_;
  }

 private:
  std::int64_t start_;
  std::int64_t end_;
  double rate_;
};

}  // namespace qd::ctrl
