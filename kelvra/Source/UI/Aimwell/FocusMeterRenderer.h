#pragma once

#include <cstdint>

#include "analysis/scopes/VideoScopeRenderBase.h"

namespace kelvra::ui {

// The focus bar: the share of edge pixels in the measuring frame, 0.5 (empty) to 1 (full).
// Draws a 256 x 20 ARGB bar; each reading replaces the shown value at once.
class FocusMeterRenderer : public qd::ctrl::VideoScopeRenderBase {
 public:
  static constexpr std::uint32_t kMask = 0x10000;
  static constexpr double kRangeMin = 0.5;
  static constexpr double kRangeMax = 1.0;

  FocusMeterRenderer() : VideoScopeRenderBase(kMask) {}
  bool GetOutputSize(std::uint32_t* width, std::uint32_t* height) const override;
  void Render(qd::ctrl::VideoAnalysis* analysis, qd::bitmap::bitmap_t* out) override;
  // The value shown (stream thread).
  double GetShownValue() const { return shown_; }

 private:
  double shown_ = 0;
};

}  // namespace kelvra::ui
