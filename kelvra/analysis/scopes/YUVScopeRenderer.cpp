/*
 * Draws one component's waveform, either from its 256 x 256 image through the intensity table or
 * as the trace of a swept line. The constructor arguments pick the component, and both paths clear
 * the picture before drawing.
 */
#include "analysis/scopes/YUVScopeRenderer.h"

#include <algorithm>

#include "analysis/scopes/DrawTrace.h"

namespace qd::ctrl {

YUVScopeRenderer::YUVScopeRenderer(std::uint32_t mask, Image image, Line line, std::uint32_t offset,
                                   std::uint32_t divisor, std::uint32_t step)
    : VideoScopeRenderBase(mask),
      image_(image),
      line_(line),
      offset_(offset),
      divisor_(divisor),
      step_(step) {}

void YUVScopeRenderer::Render(VideoAnalysis* analysis, bitmap_t* out) {
  const VideoAnalysisData& a = *analysis->Data();
  if (WholePictureMode()) {
    Clear(*out);
    const std::uint8_t* image = a.*image_;
    const std::uint8_t* table = LevelTable();
    const std::uint32_t last = ImageByte(*out);
    for (std::uint32_t r = 1; r <= 254; ++r) {
      // Row 1 reads level 255 and row 254 level 2; levels 0 and 1 are not shown.
      const std::uint8_t* level = image + (256 - r) * 256;
      for (std::uint32_t x = 0; x < 256; ++x) Pixel(*out, x, r)[last] = table[level[x]];
    }
    return;
  }
  const std::uint32_t count = std::min(a.frameWidth, 2048u) / divisor_;
  // Also guards the division by count below.
  if (count == 0) return;
  Clear(*out);
  const std::uint8_t* samples = (a.*line_) + offset_;
  // Columns per sample in 16.16 fixed point: 256 columns over 720 samples give 23301, which puts
  // sample 719 on column 255.
  const std::uint32_t step = (out->width << 16) / count;
  TracePen pen{0.0f, samples[0]};
  pen.Trace(*out, samples, count, step_, [step](std::uint32_t k) { return (k * step) >> 16; });
}

}  // namespace qd::ctrl
