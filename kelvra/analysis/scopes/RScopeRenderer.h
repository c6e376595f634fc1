#pragma once

#include "analysis/scopes/YUVScopeRenderer.h"

namespace qd::ctrl {

// Red waveform; line mode traces swept RGB line 2.
class RScopeRenderer : public YUVScopeRenderer {
 public:
  static constexpr std::uint32_t kMask = 0x40008;
  RScopeRenderer()
      : YUVScopeRenderer(kMask, &VideoAnalysisData::rWaveform, &VideoAnalysisData::sweptRGBLine2, 2, 1, 4) {}
};

}  // namespace qd::ctrl
