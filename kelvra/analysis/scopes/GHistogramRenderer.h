#pragma once

#include "analysis/scopes/HistogramRenderer.h"

namespace qd::ctrl {

// Green histogram; line mode traces swept RGB line 2.
class GHistogramRenderer : public HistogramRenderer {
 public:
  static constexpr std::uint32_t kMask = 0x40200;
  GHistogramRenderer()
      : HistogramRenderer(kMask, &VideoAnalysisData::gHistogram, &VideoAnalysisData::sweptRGBLine2, 1, 1, 4) {
  }
};

}  // namespace qd::ctrl
