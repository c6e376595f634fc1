#pragma once

#include "analysis/scopes/YUVScopeRenderer.h"

namespace qd::ctrl {

// Luma waveform; line mode traces every luma sample of swept line 2.
class YScopeRenderer : public YUVScopeRenderer {
 public:
  static constexpr std::uint32_t kMask = 0x1001;
  YScopeRenderer()
      : YUVScopeRenderer(kMask, &VideoAnalysisData::yWaveform, &VideoAnalysisData::sweptLine2, 0, 1, 2) {}
};

}  // namespace qd::ctrl
