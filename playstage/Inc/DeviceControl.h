#pragma once

#include <cstdint>

#include "KWBFoundation/KWBUnknown.h"
#include "com/Guid.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// {9122C2B2-3F50-4A2B-A6B7-A7DCE2B4BE5D}
inline constexpr com::GUID kIID_IDeviceControl{
    0x9122C2B2, 0x3F50, 0x4A2B, {0xA6, 0xB7, 0xA7, 0xDC, 0xE2, 0xB4, 0xBE, 0x5D}};

// A deck an outside host drives for a player plug-in (an export to tape),
// registered by the host under a callback instance id; the device control
// suite runs its four operations for the plug-in. What they do is the
// host's: each answers 0, -2 (busy) or another failure.
class IDeviceControl : public KWB::KWBUnknown {
 public:
  virtual std::int32_t Operation1() = 0;
  virtual std::int32_t Operation2() = 0;
  virtual std::int32_t Operation3() = 0;
  virtual std::int32_t Operation4() = 0;
};

// {5C0E7A41-2B9D-4F63-8E15-D7A3C9B06F28}
inline constexpr com::GUID kIID_IDeviceController{
    0x5C0E7A41, 0x2B9D, 0x4F63, {0x8E, 0x15, 0xD7, 0xA3, 0xC9, 0xB0, 0x6F, 0x28}};

// The deck an export to tape is handed: asked to get ready for frames at
// `rate` from `deviceIn` to `deviceOut` of its tape before the player starts.
// Its answer goes to the player plug-in with the start (the start record's
// extra2): the callback instance id under which the plug-in reaches the
// deck through the device control suite, or 0 for none.
class IDeviceController : public KWB::KWBUnknown {
 public:
  virtual std::int32_t Prepare(const yulmediatypes::FrameRate& rate, yulmediatypes::TickTime deviceIn,
                               yulmediatypes::TickTime deviceOut, std::int32_t deviceValue) = 0;
};

}  // namespace QV
