#pragma once

#include <cstdint>

namespace yulmediatypes {

// How much work a render may spend. Below kRenderQuality_High the cheap
// paths run, from it up the careful ones; kRenderQuality_FullLinear also asks
// for processing in linear light.
enum RenderQuality : std::uint32_t {
  kRenderQuality_Invalid = 0,
  kRenderQuality_Reduced = 1,
  kRenderQuality_Medium = 2,
  kRenderQuality_High = 3,
  kRenderQuality_Full = 4,
  kRenderQuality_FullLinear = 5,
};

}  // namespace yulmediatypes
