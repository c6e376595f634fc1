#pragma once

#include "analysis/scopes/VideoScopeRenderBase.h"

namespace qd::ctrl {

// The vectorscope: U to the right, V upwards; line mode traces the chroma of
// swept line 1 from and back to the centre.
class ChromaScopeRenderer : public VideoScopeRenderBase {
 public:
  static constexpr std::uint32_t kMask = 0x880;
  ChromaScopeRenderer() : VideoScopeRenderBase(kMask) {}
  void Render(VideoAnalysis* analysis, bitmap_t* out) override;
};

}  // namespace qd::ctrl
