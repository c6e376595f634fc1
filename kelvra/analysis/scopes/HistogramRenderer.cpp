/*
 * Draws one component either as 256 histogram bars or as the trace of a swept line. The member
 * pointers and the offset, divisor and step given at construction choose the data, so a subclass
 * needs no drawing code. SetBar and ExactFormat are static because the histogram parade draws its
 * bars with them too.
 */
#include "analysis/scopes/HistogramRenderer.h"

#include <algorithm>
#include <cstring>

#include "analysis/scopes/DrawTrace.h"
#include "picture/PixelFormat.h"

namespace qd::ctrl {

using namespace qd::bitmap;

HistogramRenderer::HistogramRenderer(std::uint32_t mask, Histogram histogram, Line line, std::uint32_t offset,
                                     std::uint32_t divisor, std::uint32_t step)
    : VideoScopeRenderBase(mask),
      histogram_(histogram),
      line_(line),
      offset_(offset),
      divisor_(divisor),
      step_(step) {}

bool HistogramRenderer::ExactFormat(const bitmap_t& picture) {
  return picture.fourcc == fmt::A8R8G8B8 || picture.fourcc == fmt::A8 || picture.fourcc == fmt::A8L8;
}

void HistogramRenderer::SetBar(const bitmap_t& picture, std::uint32_t x, std::uint32_t y, bool on) {
  std::uint8_t* p = Pixel(picture, x, y);
  const std::uint8_t v = on ? 0xFF : 0;
  if (ExactFormat(picture)) {
    std::memset(p, v, picture.bytesPerPixel);
  } else {
    p[picture.bytesPerPixel - 1] = v;
  }
}

void HistogramRenderer::Render(VideoAnalysis* analysis, bitmap_t* out) {
  const VideoAnalysisData& a = *analysis->Data();
  if (WholePictureMode()) {
    // Every pixel is written, so nothing is cleared first.
    const std::uint8_t* h = a.*histogram_;
    // A value of 10 lights rows 246 to 255 in an exact format, but only 247 to 255 in the others,
    // where the value must exceed the level by two.
    const int extra = ExactFormat(*out) ? 0 : 1;
    for (std::uint32_t r = 0; r < 256; ++r) {
      const int level = 255 - static_cast<int>(r);
      for (std::uint32_t x = 0; x < 256; ++x) SetBar(*out, x, r, h[x] > level + extra);
    }
    return;
  }
  const std::uint32_t count = std::min(a.frameWidth, 2048u) / divisor_;
  // Without samples the picture keeps what it held, as the clearing comes after this test.
  if (count == 0) return;
  Clear(*out);
  const std::uint8_t* samples = (a.*line_) + offset_;
  TracePen pen{0.0f, samples[0]};
  // Spreads the samples over 256 columns: of 720, sample 360 lands on column 128 and sample 719 on
  // 255.
  pen.Trace(*out, samples, count, step_, [count](std::uint32_t k) { return (k << 8) / count; });
}

}  // namespace qd::ctrl
