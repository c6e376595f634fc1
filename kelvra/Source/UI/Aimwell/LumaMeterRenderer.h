#pragma once

#include <cstdint>

#include "analysis/scopes/VideoScopeRenderBase.h"

namespace kelvra::ui {

// The exposure bars: the darkest and brightest luma levels that at least
// 256 pixels of the measuring frame have. The upper bar (rows 0 to 19) is
// full when the darkest level is 36 or lower and empties as it rises to
// 252; the lower bar (rows 20 on) fills as the brightest level rises from
// 36 to 252. Draws a 256 x 40 ARGB picture.
class LumaMeterRenderer : public qd::ctrl::VideoScopeRenderBase {
 public:
  static constexpr std::uint32_t kMask = 0x4000;
  static constexpr double kRangeMin = 36.0;
  static constexpr double kRangeMax = 252.0;

  LumaMeterRenderer() : VideoScopeRenderBase(kMask) {}
  bool GetOutputSize(std::uint32_t* width, std::uint32_t* height) const override;
  void Render(qd::ctrl::VideoAnalysis* analysis, qd::bitmap::bitmap_t* out) override;
  double GetShownDarkest() const { return darkest_; }
  double GetShownBrightest() const { return brightest_; }

 private:
  double darkest_ = 0;
  double brightest_ = 0;
};

}  // namespace kelvra::ui
