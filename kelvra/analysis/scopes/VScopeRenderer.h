#pragma once

#include "analysis/scopes/YUVScopeRenderer.h"

namespace qd::ctrl {

// V waveform; line mode traces the V samples of swept line 2.
class VScopeRenderer : public YUVScopeRenderer {
 public:
  static constexpr std::uint32_t kMask = 0x1004;
  VScopeRenderer()
      : YUVScopeRenderer(kMask, &VideoAnalysisData::vWaveform, &VideoAnalysisData::sweptLine2, 3, 2, 4) {}
};

}  // namespace qd::ctrl
