/*
 * Draws R, G and B in one 256 x 256 picture, either as three stacked histograms or as three traces
 * side by side. The histogram path writes its rows outright through HistogramRenderer's bar
 * helpers, while the line path clears first and gives each component a new TracePen, so no stroke
 * joins two panels.
 */
#include "analysis/scopes/HistogramParadeRenderer.h"

#include <algorithm>

#include "analysis/scopes/DrawTrace.h"
#include "analysis/scopes/HistogramRenderer.h"

namespace qd::ctrl {

void HistogramParadeRenderer::Render(VideoAnalysis* analysis, bitmap_t* out) {
  const VideoAnalysisData& a = *analysis->Data();
  if (WholePictureMode()) {
    // Row 255 belongs to no band and is left as it was.
    const std::uint8_t* bands[3] = {a.rHistogram, a.gHistogram, a.bHistogram};
    const bool exact = HistogramRenderer::ExactFormat(*out);
    for (std::uint32_t c = 0; c < 3; ++c) {
      for (std::uint32_t j = 0; j < 85; ++j) {
        // Each band row covers three levels: j = 0 tests 255 and j = 84 tests 3, so a value of 3
        // lights one row in the exact formats and none in the others.
        const int level = 255 - 3 * static_cast<int>(j);
        for (std::uint32_t x = 0; x < 256; ++x) {
          const int h = bands[c][x];
          HistogramRenderer::SetBar(*out, x, 85 * c + j, exact ? h >= level : h > level);
        }
      }
    }
    return;
  }
  // At four bytes a sample, 2048 samples are all that the 8192-byte line holds.
  const std::uint32_t width = std::min(a.frameWidth, 2048u);
  if (width == 0) return;
  Clear(*out);
  const std::uint32_t third = out->width / 3;
  const std::uint32_t offsets[3] = {2, 1, 0};
  for (std::uint32_t c = 0; c < 3; ++c) {
    const std::uint8_t* samples = a.sweptRGBLine2 + offsets[c];
    TracePen pen{static_cast<float>(third * c), samples[0]};
    pen.Trace(*out, samples, width, 4, [=](std::uint32_t k) { return (k * third) / width + third * c; });
  }
}

}  // namespace qd::ctrl
