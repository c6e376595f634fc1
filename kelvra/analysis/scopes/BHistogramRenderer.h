#pragma once

#include "analysis/scopes/HistogramRenderer.h"

namespace qd::ctrl {

// Blue histogram; line mode traces swept RGB line 2.
class BHistogramRenderer : public HistogramRenderer {
 public:
  static constexpr std::uint32_t kMask = 0x40400;
  BHistogramRenderer()
      : HistogramRenderer(kMask, &VideoAnalysisData::bHistogram, &VideoAnalysisData::sweptRGBLine2, 0, 1, 4) {
  }
};

}  // namespace qd::ctrl
