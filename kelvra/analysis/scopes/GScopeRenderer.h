#pragma once

#include "analysis/scopes/YUVScopeRenderer.h"

namespace qd::ctrl {

// Green waveform; line mode traces swept RGB line 2.
class GScopeRenderer : public YUVScopeRenderer {
 public:
  static constexpr std::uint32_t kMask = 0x40010;
  GScopeRenderer()
      : YUVScopeRenderer(kMask, &VideoAnalysisData::gWaveform, &VideoAnalysisData::sweptRGBLine2, 1, 1, 4) {}
};

}  // namespace qd::ctrl
