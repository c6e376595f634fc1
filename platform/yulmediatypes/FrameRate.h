#pragma once

#include <cmath>
#include <cstdint>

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

  constexpr TickTime GetTicksPerFrame() const { return ticksPerFrame_; }
  double GetFramesPerSecond() const {
    return ticksPerFrame_ > 0 ? static_cast<double>(kTicksPerSecond) / static_cast<double>(ticksPerFrame_)
                              : 0.0;
  }

 private:
  TickTime ticksPerFrame_;
};

inline constexpr FrameRate kFrameRate_VideoPAL{25, 1};
inline constexpr FrameRate kFrameRate_VideoPAL_HD{50, 1};
inline constexpr FrameRate kFrameRate_VideoNTSC{30000, 1001};
inline constexpr FrameRate kFrameRate_VideoNTSC_HD{60000, 1001};
inline constexpr FrameRate kFrameRate_23976{24000, 1001};
inline constexpr FrameRate kFrameRate_Film24{24, 1};
inline constexpr FrameRate kFrameRate_Video30{30, 1};
inline constexpr FrameRate kFrameRate_Video60{60, 1};

}  // namespace yulmediatypes
