#pragma once

#include "analysis/scopes/ParadeRenderer.h"

namespace qd::ctrl {

// The R, G, B parade.
class RGBParadeScopeRenderer : public ParadeRenderer {
 public:
  static constexpr std::uint32_t kMask = 0x40038;
  RGBParadeScopeRenderer() : ParadeRenderer(kMask, Kind::kRgb) {}
};

}  // namespace qd::ctrl
