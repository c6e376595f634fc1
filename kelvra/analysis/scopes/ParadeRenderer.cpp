/*
 * Draws three components in panels of 85 columns, from waveform images or from one swept line.
 * Both modes start from a cleared picture, so whatever they don't reach, such as column 255 in the
 * waveforms, stays dark.
 */
#include "analysis/scopes/ParadeRenderer.h"

#include <algorithm>

#include "analysis/scopes/DrawTrace.h"

namespace qd::ctrl {

ParadeRenderer::ParadeRenderer(std::uint32_t mask, Kind kind) : VideoScopeRenderBase(mask), kind_(kind) {}

void ParadeRenderer::Render(VideoAnalysis* analysis, bitmap_t* out) {
  const VideoAnalysisData& a = *analysis->Data();
  const bool yuv = kind_ == Kind::kYuv;
  Clear(*out);
  if (WholePictureMode()) {
    const std::uint8_t* images[3] = {yuv ? a.yWaveform : a.rWaveform, yuv ? a.uWaveform : a.gWaveform,
                                     yuv ? a.vWaveform : a.bWaveform};
    const std::uint8_t* table = LevelTable();
    const std::uint32_t last = ImageByte(*out);
    for (std::uint32_t r = 1; r <= 254; ++r) {
      // High levels are at the top: row 1 shows level 255 and row 254 shows level 2.
      const std::uint32_t level = 256 - r;
      for (std::uint32_t c = 0; c < 3; ++c) {
        const std::uint8_t* row = images[c] + level * 256;
        for (std::uint32_t j = 0; j < 85; ++j) {
          // Three source columns share one output column. The mean is cut to a whole number before
          // the table lookup, so cells 0, 0 and 2 give 0 and stay dark at any gain.
          const int mean = (row[3 * j] + row[3 * j + 1] + row[3 * j + 2]) / 3;
          Pixel(*out, 85 * c + j, r)[last] = table[mean];
        }
      }
    }
    return;
  }
  const std::uint32_t width = std::min(a.frameWidth, 2048u);
  const std::uint32_t count = yuv ? width / 2 : width;
  if (count == 0) return;
  const std::uint8_t* line = yuv ? a.sweptLine2 : a.sweptRGBLine2;
  // YUV samples lie as Y, U, Y, V, so a step of 4 takes every other luma; RGB samples lie blue
  // first.
  const std::uint32_t offsets[3] = {yuv ? 0u : 2u, 1u, yuv ? 3u : 0u};
  // The previous point runs on from one panel to the next, so a stroke joins them.
  TracePen pen{0.0f, line[offsets[0]]};
  for (std::uint32_t c = 0; c < 3; ++c) {
    pen.Trace(*out, line + offsets[c], count, 4, [=](std::uint32_t k) {
      // With 720 samples, the last one of the third panel gives 85 + 170 = 255, which is moved to
      // 256, beyond the columns DrawTrace lights.
      const std::uint32_t x = (k << 8) / (count * 3) + 85 * c;
      return x > 254 ? 256u : x;
    });
  }
}

}  // namespace qd::ctrl
