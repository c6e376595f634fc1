#pragma once

#include "analysis/scopes/ParadeRenderer.h"

namespace qd::ctrl {

// The Y, U, V parade.
class ParadeScopeRenderer : public ParadeRenderer {
 public:
  static constexpr std::uint32_t kMask = 0x1007;
  ParadeScopeRenderer() : ParadeRenderer(kMask, Kind::kYuv) {}
};

}  // namespace qd::ctrl
