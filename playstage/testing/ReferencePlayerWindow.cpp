// The reference player's own drawing: a frame it was handed (a put frame)
// drawn into its display with the system's drawing calls, as a player
// plug-in that shows frames on the desktop does.
#include "ReferencePlayer.h"
#include "gdi/WindowDC.h"

extern "C" int32_t RPlayDrawToWindow(const PlayWindowRegion* region, const void* pixels, int32_t rowBytes,
                                     int32_t width, int32_t height) {
  if (region == nullptr || region->window == nullptr || pixels == nullptr || rowBytes < 4 * width ||
      width <= 0 || height <= 0 || region->width <= 0 || region->height <= 0)
    return 0;
  const auto window = static_cast<gdi::HWND>(region->window);
  gdi::HDC context = gdi::GetDC(window);
  if (context == nullptr) return 0;
  gdi::BITMAPINFO info;
  info.bmiHeader.biWidth = rowBytes / 4;
  info.bmiHeader.biHeight = -height;  // top row first
  const int rows = gdi::StretchDIBits(context, region->left, region->top, region->width, region->height, 0, 0,
                                      width, height, pixels, &info, gdi::DIB_RGB_COLORS, gdi::SRCCOPY);
  gdi::ReleaseDC(window, context);
  return rows > 0 ? 1 : 0;
}
