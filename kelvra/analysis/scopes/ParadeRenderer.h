#pragma once

#include <cstdint>

#include "analysis/scopes/VideoScopeRenderBase.h"

namespace qd::ctrl {

// Three waveforms side by side, 85 columns each: Y, U, V or R, G, B.
class ParadeRenderer : public VideoScopeRenderBase {
 public:
  enum class Kind { kYuv, kRgb };
  ParadeRenderer(std::uint32_t mask, Kind kind);
  void Render(VideoAnalysis* analysis, bitmap_t* out) override;

 private:
  Kind kind_;
};

}  // namespace qd::ctrl
