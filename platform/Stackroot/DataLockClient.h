#pragma once

#include "KWBFoundation/KWBUnknown.h"
#include "com/Guid.h"

namespace JQ {

// {61FD29B8-A062-4D3D-BEC4-F0EAF23902E0}
inline constexpr com::GUID kIID_IDataLockClient{
    0x61FD29B8, 0xA062, 0x4D3D, {0xBE, 0xC4, 0xF0, 0xEA, 0xF2, 0x39, 0x02, 0xE0}};

// Something that holds media data open (a player) and lets go when asked.
class IDataLockClient : public KWB::KWBUnknown {
 public:
  virtual void ReleaseDataLock() = 0;
};

}  // namespace JQ
