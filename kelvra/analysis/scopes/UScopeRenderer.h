#pragma once

#include "analysis/scopes/YUVScopeRenderer.h"

namespace qd::ctrl {

// U waveform; line mode traces the U samples of swept line 2.
class UScopeRenderer : public YUVScopeRenderer {
 public:
  static constexpr std::uint32_t kMask = 0x1002;
  UScopeRenderer()
      : YUVScopeRenderer(kMask, &VideoAnalysisData::uWaveform, &VideoAnalysisData::sweptLine2, 1, 2, 4) {}
};

}  // namespace qd::ctrl
