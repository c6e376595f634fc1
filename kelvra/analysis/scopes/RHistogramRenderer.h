#pragma once

#include "analysis/scopes/HistogramRenderer.h"

namespace qd::ctrl {

// Red histogram; line mode traces swept RGB line 2.
class RHistogramRenderer : public HistogramRenderer {
 public:
  static constexpr std::uint32_t kMask = 0x40100;
  RHistogramRenderer()
      : HistogramRenderer(kMask, &VideoAnalysisData::rHistogram, &VideoAnalysisData::sweptRGBLine2, 2, 1, 4) {
  }
};

}  // namespace qd::ctrl
