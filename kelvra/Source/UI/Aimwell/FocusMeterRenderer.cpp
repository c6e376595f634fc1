/*
 * Draws the focus reading as one bar over the full height: 0.75 gives a length of 128 and lights
 * 129 pixels, and 0.5 or less still lights pixel 0.
 */
#include "Source/UI/Aimwell/FocusMeterRenderer.h"

#include "Source/UI/Aimwell/MeterBars.h"

namespace kelvra::ui {

bool FocusMeterRenderer::GetOutputSize(std::uint32_t* width, std::uint32_t* height) const {
  if (width) *width = 256;
  if (height) *height = 20;
  return false;  // 32-bit ARGB
}

void FocusMeterRenderer::Render(qd::ctrl::VideoAnalysis* analysis, qd::bitmap::bitmap_t* out) {
  // Without data or pixels the last shown value stands.
  if (analysis == nullptr || analysis->Data() == nullptr || out == nullptr || !out->HasPixels()) return;
  shown_ = analysis->Data()->focus;
  meterbars::Fill(*out, 0, out->height, meterbars::UpTo(meterbars::Length(shown_, kRangeMin, kRangeMax)));
}

}  // namespace kelvra::ui
