#pragma once

#include <cstdint>

#include "analysis/scopes/VideoScopeRenderBase.h"

namespace qd::ctrl {

// A waveform of one component: the accumulated waveform image in
// whole-picture mode, the trace of one swept line in line mode.
class YUVScopeRenderer : public VideoScopeRenderBase {
 public:
  using Image = std::uint8_t (VideoAnalysisData::*)[256 * 256];
  using Line = std::uint8_t (VideoAnalysisData::*)[8192];

  // Line samples start at byte `offset` of `line`, one every `step` bytes,
  // frame width / `divisor` of them.
  YUVScopeRenderer(std::uint32_t mask, Image image, Line line, std::uint32_t offset, std::uint32_t divisor,
                   std::uint32_t step);

  void Render(VideoAnalysis* analysis, bitmap_t* out) override;

 private:
  Image image_;
  Line line_;
  std::uint32_t offset_, divisor_, step_;
};

}  // namespace qd::ctrl
