/*
 * Draws the vectorscope picture, either by mapping the 256 x 256 count table through the level
 * table or by joining the chroma samples of one line with traces. Both ways keep to pixels 1 to
 * 254.
 */
#include "analysis/scopes/ChromaScopeRenderer.h"

#include <algorithm>

#include "analysis/scopes/DrawTrace.h"

namespace qd::ctrl {

void ChromaScopeRenderer::Render(VideoAnalysis* analysis, bitmap_t* out) {
  const VideoAnalysisData& a = *analysis->Data();
  Clear(*out);
  if (WholePictureMode()) {
    const std::uint8_t* table = LevelTable();
    const std::uint32_t last = ImageByte(*out);
    for (std::uint32_t r = 1; r <= 254; ++r) {
      // Rows are flipped so that larger V values appear higher up.
      const std::uint8_t* row = a.vectorscope + (255 - r) * 256;
      for (std::uint32_t x = 1; x <= 254; ++x) Pixel(*out, x, r)[last] = table[row[x - 1]];
    }
    return;
  }
  const std::uint32_t pairs = std::min(a.frameWidth, 2048u) / 2;
  int px = 128, py = 128;
  for (std::uint32_t k = 0; k < pairs; ++k) {
    const int x = std::clamp<int>(a.sweptLine1[4 * k + 1], 1, 254);
    const int y = std::clamp<int>(255 - a.sweptLine1[4 * k + 3], 1, 254);
    // Drawing a repeated point would blend another dot over it and brighten it.
    if (x == px && y == py) continue;
    DrawTrace(*out, static_cast<float>(px), static_cast<float>(py), static_cast<float>(x),
              static_cast<float>(y), 255, 127);
    px = x;
    py = y;
  }
  DrawTrace(*out, static_cast<float>(px), static_cast<float>(py), 128.0f, 128.0f, 255, 95);
}

}  // namespace qd::ctrl
