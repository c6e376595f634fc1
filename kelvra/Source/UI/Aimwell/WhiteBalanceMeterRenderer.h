#pragma once

#include <cstdint>

#include "analysis/scopes/VideoScopeRenderBase.h"

namespace kelvra::ui {

// The white-balance bar: 255 (full) for a colourless measuring frame, lower for colour.
// Draws a 256 x 20 ARGB bar; each reading replaces the shown value at once.
class WhiteBalanceMeterRenderer : public qd::ctrl::VideoScopeRenderBase {
 public:
  static constexpr std::uint32_t kMask = 0x8000;
  static constexpr double kRangeMin = 0.0;
  static constexpr double kRangeMax = 255.0;

  WhiteBalanceMeterRenderer() : VideoScopeRenderBase(kMask) {}
  bool GetOutputSize(std::uint32_t* width, std::uint32_t* height) const override;
  void Render(qd::ctrl::VideoAnalysis* analysis, qd::bitmap::bitmap_t* out) override;
  // The value shown (stream thread).
  double GetShownValue() const { return shown_; }

 private:
  double shown_ = 0;
};

}  // namespace kelvra::ui
