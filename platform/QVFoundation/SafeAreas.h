#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace QV {

// A rectangle of window pixels: left, top, right, bottom (right and bottom
// outside).
using SafeAreaRect = std::array<std::int32_t, 4>;

// The lines of the title-safe and action-safe outlines over `frame` (the
// whole frame's rectangle in the window), each a rectangle one pixel thick:
// every area drawn is centred on the frame and covers the given percentages
// of its width and height (clamped to 0 .. 100). An area that is off, or a
// frame with no size, gives no lines.
std::vector<SafeAreaRect> SafeAreaOutlines(bool titleSafe, float titleWidthPercent, float titleHeightPercent,
                                           bool actionSafe, float actionWidthPercent,
                                           float actionHeightPercent, const SafeAreaRect& frame);

// Draws the outlines in white into a device context. Templated on the
// context so that this library needs no drawing library of its own: the
// caller's drawing calls (gdi/WindowDC.h) do the blit.
template <class Context, class Blit>
void DrawSafeAreas(Context context, bool titleSafe, float titleWidthPercent, float titleHeightPercent,
                   bool actionSafe, float actionWidthPercent, float actionHeightPercent,
                   const SafeAreaRect& frame, Blit blit) {
  static const std::uint32_t white = 0xFFFFFFFFu;
  for (const SafeAreaRect& line :
       SafeAreaOutlines(titleSafe, titleWidthPercent, titleHeightPercent, actionSafe, actionWidthPercent,
                        actionHeightPercent, frame))
    blit(context, line, &white);
}

}  // namespace QV
