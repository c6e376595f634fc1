#pragma once

#include <cstdint>

#include "KWBFoundation/KWBUnknown.h"

namespace QV {

// {E65E9A03-2447-435F-AE77-9A0E24E57CC2}
inline constexpr com::GUID kIID_IDeferredProcessing{
    0xE65E9A03, 0x2447, 0x435F, {0xAE, 0x77, 0x9A, 0x0E, 0x24, 0xE5, 0x7C, 0xC2}};

// What an importer does with a plug-in's request for lengthy work on one of
// its files (indexing): it runs it later, off the caller's thread.
class IDeferredProcessing : public KWB::KWBUnknown {
 public:
  // `unused` is passed on from the plug-in and not read.
  virtual void RequestDeferredProcessing(std::int32_t fileIndex, std::int32_t unused) = 0;
};

}  // namespace QV
