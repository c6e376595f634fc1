#pragma once

#include "analysis/scopes/YUVScopeRenderer.h"

namespace qd::ctrl {

// Blue waveform; line mode traces swept RGB line 2.
class BScopeRenderer : public YUVScopeRenderer {
 public:
  static constexpr std::uint32_t kMask = 0x40020;
  BScopeRenderer()
      : YUVScopeRenderer(kMask, &VideoAnalysisData::bWaveform, &VideoAnalysisData::sweptRGBLine2, 0, 1, 4) {}
};

}  // namespace qd::ctrl
