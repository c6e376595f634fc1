#pragma once

#include <cstdint>

#include "d3d9/D3D9Types.h"

// Device contexts of windows and the two blits the player's frame displayer
// makes: GDI's StretchDIBits and Video for Windows' DrawDib. A window is a
// handle with a present target (d3d9/PresentTarget.h); its device context
// draws into a BGRA picture of the window's client area that the stand-in
// keeps per window, and ReleaseDC presents that picture to the target.
namespace gdi {

using HWND = d3d9::HWND;
struct WindowContext;
using HDC = WindowContext*;
struct DrawDibContext;
using HDRAWDIB = DrawDibContext*;

#pragma pack(push, 2)
struct BITMAPINFOHEADER {
  std::uint32_t biSize = 40;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;  // positive: bottom row first in memory
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 32;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  std::uint32_t bmiColors[1] = {0};
};

inline constexpr std::uint32_t SRCCOPY = 0x00CC0020u;
inline constexpr std::uint32_t SRCINVERT = 0x00660046u;
inline constexpr std::uint32_t DIB_RGB_COLORS = 0;

// A context for the window's client area; null for a window without a
// present target, or while another context of the window is out.
HDC GetDC(HWND window);
// Presents what was drawn and lets the context go; 1, or 0 for a context
// that is not the window's.
int ReleaseDC(HWND window, HDC context);

// Draws the source rectangle of a 32-bit uncompressed bitmap scaled into the
// destination rectangle (nearest pixel), copying (SRCCOPY) or XOR-ing
// (SRCINVERT) it onto what the window shows. Source rows count from the
// picture's top. Both rectangles are clipped: to the bitmap, and to the
// client area. The number of source rows drawn; 0 when nothing was.
int StretchDIBits(HDC context, int xDest, int yDest, int widthDest, int heightDest, int xSrc, int ySrc,
                  int widthSrc, int heightSrc, const void* bits, const BITMAPINFO* info, std::uint32_t usage,
                  std::uint32_t rop);

HDRAWDIB DrawDibOpen();
bool DrawDibClose(HDRAWDIB drawDib);
// A copying StretchDIBits; false when nothing was drawn.
bool DrawDibDraw(HDRAWDIB drawDib, HDC context, int xDst, int yDst, int dxDst, int dyDst,
                 const BITMAPINFOHEADER* header, const void* bits, int xSrc, int ySrc, int dxSrc, int dySrc,
                 std::uint32_t flags);

// The window holding the mouse capture of the calling program: null unless
// the host installs a hook that says (the Qt host asks its mouse grabber).
HWND GetCapture();
using CaptureHook = HWND (*)();
void SetCaptureHook(CaptureHook hook);

// Test hook: makes DrawDibOpen fail (answer null) while set.
void SetDrawDibOpenFails(bool fails);
// Forgets the kept picture of a window (not while a context is out).
void ForgetWindow(HWND window);

}  // namespace gdi
