#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "yulmediatypes/TickTime.h"

namespace yulmediatypes {

// A frame rate as ticks per frame. Built from a fraction it is exact; built
// from a floating-point rate it snaps to the nearest whole tick count.
class FrameRate {
 public:
  constexpr FrameRate(std::int64_t num, std::int64_t den) : ticksPerFrame_(kTicksPerSecond * den / num) {}
  explicit FrameRate(double framesPerSecond)
      : ticksPerFrame_(framesPerSecond > 0 ? static_cast<TickTime>(std::llround(
                                                 static_cast<double>(kTicksPerSecond) / framesPerSecond))
                                           : 0) {}

  // The rate whose frames last `ticksPerFrame` ticks.
  static constexpr FrameRate Create(TickTime ticksPerFrame) { return FrameRate(FromTicks{}, ticksPerFrame); }

  constexpr TickTime GetTicksPerFrame() const { return ticksPerFrame_; }
  double GetFramesPerSecond() const {
    return ticksPerFrame_ > 0 ? static_cast<double>(kTicksPerSecond) / static_cast<double>(ticksPerFrame_)
                              : 0.0;
  }

  friend constexpr bool operator==(const FrameRate&, const FrameRate&) = default;
  // Rates order by frames per second: shorter frames are the higher rate, and
  // a rate without a frame duration (kFrameRate_Zero, a still) is below every
  // real rate.
  friend constexpr bool operator<(const FrameRate& a, const FrameRate& b) {
    if (b.ticksPerFrame_ <= 0) return false;
    return a.ticksPerFrame_ <= 0 || a.ticksPerFrame_ > b.ticksPerFrame_;
  }
  friend constexpr bool operator>(const FrameRate& a, const FrameRate& b) { return b < a; }
  friend constexpr bool operator<=(const FrameRate& a, const FrameRate& b) { return !(b < a); }
  friend constexpr bool operator>=(const FrameRate& a, const FrameRate& b) { return !(a < b); }

 private:
  struct FromTicks {};
  constexpr FrameRate(FromTicks, TickTime ticksPerFrame) : ticksPerFrame_(ticksPerFrame) {}

  TickTime ticksPerFrame_;
};

// No rate: the frame rate of a still.
inline constexpr FrameRate kFrameRate_Zero = FrameRate::Create(0);
inline constexpr FrameRate kFrameRate_VideoPAL{25, 1};
inline constexpr FrameRate kFrameRate_VideoPAL_HD{50, 1};
inline constexpr FrameRate kFrameRate_VideoNTSC{30000, 1001};
inline constexpr FrameRate kFrameRate_VideoNTSC_HD{60000, 1001};
inline constexpr FrameRate kFrameRate_23976{24000, 1001};
inline constexpr FrameRate kFrameRate_Film24{24, 1};
inline constexpr FrameRate kFrameRate_Video30{30, 1};
inline constexpr FrameRate kFrameRate_Video60{60, 1};
// The millisecond grid of streams whose times are not tied to frames.
inline constexpr FrameRate kFrameRate_Video1000{1000, 1};
// Sample rates, for the sound of a medium.
inline constexpr FrameRate kFrameRate_Audio48000{48000, 1};
inline constexpr FrameRate kFrameRate_Audio44100{44100, 1};
inline constexpr FrameRate kFrameRate_Audio32000{32000, 1};

// Twice `rate`: frames of half the duration (rounded down to a tick), the
// rate fields of an interlaced stream step in. A rate without a frame
// duration stays as it is.
constexpr FrameRate TwiceFrameRate(const FrameRate& rate) {
  return FrameRate::Create(rate.GetTicksPerFrame() / 2);
}

// Whole frames of `rate` in `time`, rounded down (a time before 0 counts the
// frame it falls in). 0 for a rate without a frame duration.
inline std::int64_t ToFrame64(TickTime time, const FrameRate& rate) {
  const TickTime unit = rate.GetTicksPerFrame();
  if (unit <= 0) return 0;
  std::int64_t frames = time / unit;
  if (time % unit != 0 && time < 0) --frames;
  return frames;
}

// ToFrame64 held to 32 bits: frame numbers beyond the range stop at its ends
// rather than wrapping round to a frame at the other end of the media.
inline std::int32_t ToFrame32(TickTime time, const FrameRate& rate) {
  const std::int64_t frames = ToFrame64(time, rate);
  if (frames > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (frames < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(frames);
}

// The start of the frame `time` falls in: times between two frames go back
// to the earlier one. Unchanged for a rate without a frame duration.
inline TickTime AlignToFrame(TickTime time, const FrameRate& rate) {
  const TickTime unit = rate.GetTicksPerFrame();
  if (unit <= 0) return time;
  return ToFrame64(time, rate) * unit;
}

// `time` moved by `frames` frames of `rate`.
inline TickTime AddFrames(TickTime time, std::int64_t frames, const FrameRate& rate) {
  return time + frames * rate.GetTicksPerFrame();
}

}  // namespace yulmediatypes
