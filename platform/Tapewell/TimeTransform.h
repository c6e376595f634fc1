#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "yulmediatypes/TickTime.h"

namespace YW {

inline constexpr com::GUID kIID_ITimeTransform{
    0x496085F8, 0xF604, 0x4546, {0x98, 0xFE, 0x0F, 0x1B, 0xFC, 0x69, 0x8A, 0x92}};

// A mapping of one time line onto another at a constant rate.
class ITimeTransform : public KWB::KWBUnknown {
 public:
  // The time on the other line; 0, or -1 (out unchanged) for kTime_Invalid.
  virtual std::int32_t MapTime(yulmediatypes::TickTime* out, yulmediatypes::TickTime time,
                               std::int32_t flags) const = 0;
  // The way back; -1 also for a rate of 0, which has none.
  virtual std::int32_t UnmapTime(yulmediatypes::TickTime* out, yulmediatypes::TickTime time,
                                 std::int32_t flags) const = 0;
  virtual double GetRateAt(yulmediatypes::TickTime time) const = 0;
};
using TimeTransformRef = KWB::InterfaceRef<ITimeTransform>;

// start + d maps to origin + d x rate: the product of the exact value of the
// double `rate` and d, rounded to the nearest tick (halves away from zero),
// held to the 64-bit range; unmapping divides the same way. `extent` is
// kept for callers that ask how far the mapping reaches and limits nothing.
// Empty for a rate that is not finite or whose size lies outside 2^-20 to
// 2^20 (0 is a still: everything maps to `origin`, nothing maps back).
TimeTransformRef CreateTimeTransform(yulmediatypes::TickTime start, double rate,
                                     yulmediatypes::TickTime origin, yulmediatypes::TickTime extent);

}  // namespace YW
