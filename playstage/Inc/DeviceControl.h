#pragma once

#include <cstdint>

#include "KWBFoundation/KWBUnknown.h"
#include "com/Guid.h"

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

}  // namespace QV
