/*
 * Keeps one BGRA picture per window and lets callers draw into it through a device context. GetDC
 * hands out the picture, StretchDIBits and DrawDibDraw change it in memory, and ReleaseDC sends it
 * to the window's present target. Pictures outlive their contexts, so XOR drawing can build on
 * what an earlier context left. The lock guards the map and the inUse marks but not the drawing;
 * the pixels rely on a window having one context out at a time.
 */
#include "gdi/WindowDC.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "d3d9/PresentTarget.h"

namespace gdi {

// Both the kept picture and the handle callers hold. pixels has width * height * 4 bytes once
// GetDC has sized it, which the blits rely on for their offsets. inUse is set while the handle is
// out and makes GetDC and ForgetWindow leave the entry alone.
struct WindowContext {
  HWND window = nullptr;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // BGRA, top row first
  bool inUse = false;
};

// Carries no state: DrawDibDraw only checks that the handle is not null.
struct DrawDibContext {};

namespace {

std::mutex& PicturesLock() {
  static std::mutex lock;
  return lock;
}
// What each window shows, so that a second context sees the first's drawing.
std::map<HWND, WindowContext>& Pictures() {
  // Never destroyed, so the contexts in it stay valid through static teardown at exit.
  static auto* pictures = new std::map<HWND, WindowContext>;
  return *pictures;
}
std::atomic<bool> drawDibFails{false};
std::atomic<CaptureHook> captureHook{nullptr};

}  // namespace

HDC GetDC(HWND window) {
  std::shared_ptr<d3d9::PresentTarget> target = d3d9::FindPresentTarget(window);
  std::uint32_t width = 0, height = 0;
  // The target is asked for its size before the lock is taken, so no call into it runs with the
  // lock held.
  if (!target || !target->ClientSize(&width, &height)) return nullptr;
  std::lock_guard<std::mutex> hold(PicturesLock());
  // The context is the window's kept picture itself (map nodes stay put);
  // one context of a window at a time.
  WindowContext& kept = Pictures()[window];
  if (kept.inUse) return nullptr;
  kept.window = window;
  // A changed size discards the old drawing and starts from zeros; an unchanged size keeps the
  // last drawing. A new entry starts at 0 x 0, so it is allocated here as well.
  if (kept.width != width || kept.height != height) {
    kept.width = width;
    kept.height = height;
    kept.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  }
  kept.inUse = true;
  return &kept;
}

int ReleaseDC(HWND window, HDC context) {
  // This reads through the handle, so it must still be a live one from GetDC.
  if (context == nullptr || context->window != window) return 0;
  // Presenting comes before inUse is cleared; otherwise another GetDC could resize or redraw the
  // pixels while the target reads them. If the target is gone, nothing is presented but the
  // context is still released.
  if (std::shared_ptr<d3d9::PresentTarget> target = d3d9::FindPresentTarget(window)) {
    d3d9::PresentedRect rect;
    rect.pixels = context->pixels.data();
    rect.pitch = static_cast<std::int32_t>(context->width * 4);
    rect.width = context->width;
    rect.height = context->height;
    target->Present(rect);
  }
  std::lock_guard<std::mutex> hold(PicturesLock());
  context->inUse = false;
  return 1;
}

// Clips the source first, then takes the cheapest path that fits: one block copy, a copy per row,
// or pixel by pixel for scaling across and for XOR.
int StretchDIBits(HDC context, int xDest, int yDest, int widthDest, int heightDest, int xSrc, int ySrc,
                  int widthSrc, int heightSrc, const void* bits, const BITMAPINFO* info, std::uint32_t usage,
                  std::uint32_t rop) {
  (void)usage;
  if (context == nullptr || bits == nullptr || info == nullptr) return 0;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  if (header.biBitCount != 32 || header.biCompression != 0 || header.biWidth <= 0 || header.biHeight == 0)
    return 0;
  if (rop != SRCCOPY && rop != SRCINVERT) return 0;
  const std::int64_t bitmapWidth = header.biWidth;
  const std::int64_t bitmapHeight =
      header.biHeight < 0 ? -static_cast<std::int64_t>(header.biHeight) : header.biHeight;
  const bool bottomUp = header.biHeight > 0;
  // The source rectangle stays inside the bitmap.
  const std::int64_t left = std::max<std::int64_t>(0, xSrc), top = std::max<std::int64_t>(0, ySrc);
  // Added in 64 bits, so a large xSrc plus widthSrc cannot overflow.
  const std::int64_t right = std::min<std::int64_t>(bitmapWidth, static_cast<std::int64_t>(xSrc) + widthSrc);
  const std::int64_t bottom =
      std::min<std::int64_t>(bitmapHeight, static_cast<std::int64_t>(ySrc) + heightSrc);
  if (right <= left || bottom <= top || widthDest <= 0 || heightDest <= 0) return 0;
  const auto* source = static_cast<const std::uint8_t*>(bits);
  const std::int64_t stride = bitmapWidth * 4;
  const std::int64_t sourceWidth = right - left, sourceHeight = bottom - top;
  // Whole rows one to one into whole rows: one block, which the copy can
  // stream past the caches.
  if (rop == SRCCOPY && !bottomUp && left == 0 && sourceWidth == bitmapWidth && xDest == 0 &&
      widthDest == static_cast<std::int64_t>(context->width) && sourceWidth == widthDest &&
      sourceHeight == heightDest && yDest >= 0 &&
      yDest + heightDest <= static_cast<std::int64_t>(context->height)) {
    // Equal full widths mean equal strides, so the rows are contiguous on both sides and one copy
    // covers them. With a context 640 wide and yDest 10, it starts at byte 10 * 640 * 4 = 25600.
    std::memcpy(context->pixels.data() + static_cast<std::size_t>(yDest) * context->width * 4,
                static_cast<const std::uint8_t*>(bits) + top * stride,
                static_cast<std::size_t>(sourceHeight * stride));
    return static_cast<int>(sourceHeight);
  }
  for (std::int64_t dy = 0; dy < heightDest; ++dy) {
    const std::int64_t y = yDest + dy;
    // Rows outside the client area are skipped one by one, so the scaling below still counts from
    // the unclipped destination.
    if (y < 0 || y >= context->height) continue;
    // Rounds down to a source row: with 4 rows stretched over 8, dy = 5 gives 5 * 4 / 8 = 2.
    const std::int64_t row = top + dy * sourceHeight / heightDest;
    // In a bottom-up bitmap of 100 rows, picture row 0 lies at memory row 99.
    const std::int64_t memoryRow = bottomUp ? bitmapHeight - 1 - row : row;
    const std::uint8_t* sourceRow = source + memoryRow * stride;
    std::uint8_t* destRow = context->pixels.data() + y * context->width * 4;
    if (rop == SRCCOPY && sourceWidth == widthDest) {
      // One to one across: the row as it stands, within the client area.
      const std::int64_t first = std::max<std::int64_t>(0, -static_cast<std::int64_t>(xDest));
      // With xDest -10, widthDest 100 and a context 50 wide, first is 10 and last is 60, so 50
      // pixels land on columns 0 to 49.
      const std::int64_t last =
          std::min<std::int64_t>(widthDest, static_cast<std::int64_t>(context->width) - xDest);
      if (last > first)
        std::memcpy(destRow + (xDest + first) * 4, sourceRow + (left + first) * 4,
                    static_cast<std::size_t>(last - first) * 4);
      continue;
    }
    for (std::int64_t dx = 0; dx < widthDest; ++dx) {
      const std::int64_t x = xDest + dx;
      if (x < 0 || x >= context->width) continue;
      const std::uint8_t* from = sourceRow + (left + dx * sourceWidth / widthDest) * 4;
      std::uint8_t* to = destRow + x * 4;
      if (rop == SRCCOPY) {
        std::memcpy(to, from, 4);
      } else {
        // XOR touches only the colours, so drawing the same pixels twice restores them. Alpha is
        // set instead, because 255 XOR 255 would make the pixel transparent.
        for (int c = 0; c < 3; ++c) to[c] ^= from[c];
        to[3] = 255;
      }
    }
  }
  return static_cast<int>(sourceHeight);
}

HDRAWDIB DrawDibOpen() { return drawDibFails.load() ? nullptr : new DrawDibContext; }

bool DrawDibClose(HDRAWDIB drawDib) {
  delete drawDib;
  return drawDib != nullptr;
}

bool DrawDibDraw(HDRAWDIB drawDib, HDC context, int xDst, int yDst, int dxDst, int dyDst,
                 const BITMAPINFOHEADER* header, const void* bits, int xSrc, int ySrc, int dxSrc, int dySrc,
                 std::uint32_t flags) {
  (void)flags;
  // A null context or null bits is left to StretchDIBits, whose 0 becomes false here.
  if (drawDib == nullptr || header == nullptr) return false;
  BITMAPINFO info;
  info.bmiHeader = *header;
  return StretchDIBits(context, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, bits, &info,
                       DIB_RGB_COLORS, SRCCOPY) > 0;
}

void SetDrawDibOpenFails(bool fails) { drawDibFails = fails; }

HWND GetCapture() {
  // Loaded once, so the pointer tested is the one called even if another thread swaps the hook in
  // between.
  CaptureHook hook = captureHook.load();
  return hook != nullptr ? hook() : nullptr;
}

void SetCaptureHook(CaptureHook hook) { captureHook = hook; }

void ForgetWindow(HWND window) {
  std::lock_guard<std::mutex> hold(PicturesLock());
  auto it = Pictures().find(window);
  // Erasing an entry in use would leave its holder with a dangling handle. Once forgotten, the
  // window starts from a zeroed picture at the next GetDC.
  if (it != Pictures().end() && !it->second.inUse) Pictures().erase(it);
}

}  // namespace gdi
