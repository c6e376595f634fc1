#pragma once

#include <cstdint>

#include "analysis/scopes/VideoScopeRenderBase.h"

namespace qd::ctrl {

// Histogram bars in whole-picture mode, the trace of a swept line in line mode.
class HistogramRenderer : public VideoScopeRenderBase {
 public:
  using Histogram = std::uint8_t (VideoAnalysisData::*)[257];
  using Line = std::uint8_t (VideoAnalysisData::*)[8192];

  HistogramRenderer(std::uint32_t mask, Histogram histogram, Line line, std::uint32_t offset,
                    std::uint32_t divisor, std::uint32_t step);

  void Render(VideoAnalysis* analysis, bitmap_t* out) override;

  // A bar pixel on (all ones in every byte the format has) or off. A8R8G8B8,
  // A8 and A8L8 light all their bytes; other formats only the last byte.
  static void SetBar(const bitmap_t& picture, std::uint32_t x, std::uint32_t y, bool on);
  // Formats whose bars use the exact "value above level" test.
  static bool ExactFormat(const bitmap_t& picture);

 private:
  Histogram histogram_;
  Line line_;
  std::uint32_t offset_, divisor_, step_;
};

}  // namespace qd::ctrl
