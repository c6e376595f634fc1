#include "Source/UI/Aimwell/LumaMeterRenderer.h"

#include <algorithm>

#include "Source/UI/Aimwell/MeterBars.h"

namespace kelvra::ui {

bool LumaMeterRenderer::GetOutputSize(std::uint32_t* width, std::uint32_t* height) const {
  if (width) *width = 256;
  if (height) *height = 40;
  return false;  // 32-bit ARGB
}

void LumaMeterRenderer::Render(qd::ctrl::VideoAnalysis* analysis, qd::bitmap::bitmap_t* out) {
  if (analysis == nullptr || analysis->Data() == nullptr || out == nullptr || !out->HasPixels()) return;
  darkest_ = analysis->Data()->whiteCenterLow;
  brightest_ = analysis->Data()->whiteCenterHigh;
  meterbars::Fill(*out, 0, out->height, 0);
  // Upper bar: how far the darkest level stays below the top of the range.
  const double darkest = std::max(darkest_, kRangeMin);
  const float upper = 256.0f - meterbars::Length(darkest, kRangeMin, kRangeMax);
  meterbars::Fill(*out, 0, 20, meterbars::Below(upper));
  // Lower bar: how far the brightest level reaches up the range.
  if (out->height > 20) {
    const double brightest = std::min(brightest_, kRangeMax);
    meterbars::Fill(*out, 20, out->height,
                    meterbars::Below(meterbars::Length(brightest, kRangeMin, kRangeMax)));
  }
}

}  // namespace kelvra::ui
