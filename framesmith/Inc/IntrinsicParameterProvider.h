#pragma once

#include <cstdint>

#include "KWBFoundation/KWBUnknown.h"
#include "com/Guid.h"
#include "framesmith/Inc/IntrinsicParameters.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// {A9D2871E-52C9-42F2-AC11-72C0FDBF5CD3}
inline constexpr com::GUID kIID_IRenderableNodeIntrinsicParameterProvider{
    0xA9D2871E, 0x52C9, 0x42F2, {0xAC, 0x11, 0x72, 0xC0, 0xFD, 0xBF, 0x5C, 0xD3}};

// A layer's built-in motion and opacity at an instant of its own time
// (negative when it has none there); implementations start from
// MakeDefaultIntrinsicParameters.
class IRenderableNodeIntrinsicParameterProvider : public KWB::KWBUnknown {
 public:
  virtual std::int32_t GetIntrinsicParameters(const yulmediatypes::TickTime& t, IntrinsicParameters& out) = 0;
};

}  // namespace QV
