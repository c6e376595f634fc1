#pragma once

#include "analysis/scopes/HistogramRenderer.h"

namespace qd::ctrl {

// Luma histogram; line mode traces every luma sample of swept line 2.
class LumaScopeRenderer : public HistogramRenderer {
 public:
  static constexpr std::uint32_t kMask = 0x1040;
  LumaScopeRenderer()
      : HistogramRenderer(kMask, &VideoAnalysisData::lumaHistogram, &VideoAnalysisData::sweptLine2, 0, 1, 2) {
  }
};

}  // namespace qd::ctrl
