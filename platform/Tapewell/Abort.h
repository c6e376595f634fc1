#pragma once

#include "KWBFoundation/KWBUnknown.h"

namespace YW {

// {5E0C2B71-93A4-4D1F-8B6E-2A7C4F90D315}
inline constexpr com::GUID kIID_IAbort{
    0x5E0C2B71, 0x93A4, 0x4D1F, {0x8B, 0x6E, 0x2A, 0x7C, 0x4F, 0x90, 0xD3, 0x15}};

// Asked between the steps of long work whether its caller wants it stopped.
class IAbort : public KWB::KWBUnknown {
 public:
  virtual bool IsAborted() = 0;
};

}  // namespace YW
