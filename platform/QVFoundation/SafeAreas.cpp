/*
 * Turns safe-area percentages into one-pixel-thick rectangles around a centred area.
 * SafeAreaOutlines rejects an empty frame, then has Outline append four lines for each area
 * switched on, title before action.
 */
#include "SafeAreas.h"

#include <algorithm>
#include <cmath>

namespace QV {

namespace {

void Outline(float widthPercent, float heightPercent, const SafeAreaRect& frame,
             std::vector<SafeAreaRect>& out) {
  const double width = frame[2] - frame[0];
  const double height = frame[3] - frame[1];
  // NaN counts as nothing.
  const double w = std::clamp(std::isnan(widthPercent) ? 0.0 : static_cast<double>(widthPercent), 0.0, 100.0);
  const double h =
      std::clamp(std::isnan(heightPercent) ? 0.0 : static_cast<double>(heightPercent), 0.0, 100.0);
  // Half of what the area leaves free goes to each side, rounded to the nearest pixel: in a frame
  // from 0 to 1920, 90 percent gives 1920 * 10 / 200 = 96, so the area runs from 96 to 1824.
  const auto insetX = static_cast<std::int32_t>(width * (100.0 - w) / 200.0 + 0.5);
  const auto insetY = static_cast<std::int32_t>(height * (100.0 - h) / 200.0 + 0.5);
  const std::int32_t left = frame[0] + insetX, right = frame[2] - insetX;
  const std::int32_t top = frame[1] + insetY, bottom = frame[3] - insetY;
  // Small percentages can leave nothing between the insets: at 0 percent that frame gets 960 on
  // each side, left meets right and no line is added.
  if (right <= left || bottom <= top) return;
  out.push_back({left, top, right, top + 1});
  out.push_back({left, bottom - 1, right, bottom});
  out.push_back({left, top, left + 1, bottom});
  out.push_back({right - 1, top, right, bottom});
}

}  // namespace

std::vector<SafeAreaRect> SafeAreaOutlines(bool titleSafe, float titleWidthPercent, float titleHeightPercent,
                                           bool actionSafe, float actionWidthPercent,
                                           float actionHeightPercent, const SafeAreaRect& frame) {
  std::vector<SafeAreaRect> lines;
  if (frame[2] <= frame[0] || frame[3] <= frame[1]) return lines;
  if (titleSafe) Outline(titleWidthPercent, titleHeightPercent, frame, lines);
  if (actionSafe) Outline(actionWidthPercent, actionHeightPercent, frame, lines);
  return lines;
}

}  // namespace QV
