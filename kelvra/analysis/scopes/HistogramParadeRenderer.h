#pragma once

#include "analysis/scopes/VideoScopeRenderBase.h"

namespace qd::ctrl {

// The R, G and B histograms stacked in three bands of 85 rows; line mode
// traces the three components of swept RGB line 2 side by side.
class HistogramParadeRenderer : public VideoScopeRenderBase {
 public:
  static constexpr std::uint32_t kMask = 0x40700;
  HistogramParadeRenderer() : VideoScopeRenderBase(kMask) {}
  void Render(VideoAnalysis* analysis, bitmap_t* out) override;
};

}  // namespace qd::ctrl
