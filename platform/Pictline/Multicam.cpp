/*
 * Composes the multicam view in memory, in pixel formats of four bytes a pixel. RenderMulticam
 * makes a new frame, paints it black, scales up to four angles into its quarters and draws the
 * border of the selected one over its picture. RenderNonMulticam hands on an angle as it is, or a
 * black frame shared through SharedVideoFrameCache. The two parameter functions size the angles'
 * requests, so that a halved angle arrives at about the size of its cell.
 */
#include "Pictline/Multicam.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Pictline/PixelFormatMaps.h"
#include "Pictline/SharedVideoFrameCache.h"
#include "Pictline/VideoFrames.h"
#include "Stillmill/ImageRenderer.h"

namespace PQ {
namespace {

constexpr std::int32_t kBorder = 4;

// A borrowed view of a frame's first plane. It holds no reference, so the frame must outlive it.
struct Access {
  std::uint8_t* pixels = nullptr;
  std::int32_t rowBytes = 0;
};
Access Reach(const YW::VideoFrameRef& frame) {
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  if (!buffer || !layout) return {};
  return {buffer->GetPixels(), layout->GetRowBytes()};
}

// A colour (red, green, blue in 0 .. 1) as the four bytes of `format`.
void Pixel(const yulmediatypes::PixelFormat& format, double r, double g, double b, std::uint8_t out[4]) {
  // Clamped before the cast, so a value outside 0 .. 255 cannot wrap round.
  auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
  if (format == yulmediatypes::kPixelFormat_BGRA_4444_8u) {
    out[0] = byte(b * 255);
    out[1] = byte(g * 255);
    out[2] = byte(r * 255);
  } else {
    // Studio-range Rec. 709, in V, U, Y order.
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    // The divisors are 2 * (1 - 0.2126) and 2 * (1 - 0.0722), which bring each difference to -0.5
    // .. 0.5 and the byte to 16 .. 240. Yellow (1, 1, 0) has y = 0.9278 and gives V 138, U 16, Y
    // 219.
    out[0] = byte(128 + 224 * (r - y) / 1.5748);
    out[1] = byte(128 + 224 * (b - y) / 1.8556);
    out[2] = byte(16 + 219 * y);
  }
  out[3] = 255;
}

// Fills x0 .. x1 - 1 by y0 .. y1 - 1 without clipping: the caller keeps the rectangle inside the
// frame. An empty range writes nothing.
void FillRect(const Access& a, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
              const std::uint8_t pixel[4]) {
  for (std::int32_t y = y0; y < y1; ++y) {
    std::uint8_t* row = a.pixels + static_cast<std::ptrdiff_t>(y) * a.rowBytes;
    for (std::int32_t x = x0; x < x1; ++x) std::memcpy(row + 4 * x, pixel, 4);
  }
}

// The formats Pixel can write. Another four-byte format added here would get V, U, Y order from
// Pixel's else branch.
bool IsGridFormat(const yulmediatypes::PixelFormat& format) {
  return format == yulmediatypes::kPixelFormat_BGRA_4444_8u ||
         format == yulmediatypes::kPixelFormat_VUYA_4444_8u ||
         format == yulmediatypes::kPixelFormat_VUYA_4444_8u_709;
}

// Rounds up where the grid's cells round down: a width of 1921 asks for 961 pixels, and the cell
// is 960 wide.
MultiCamRenderParams Halved(const MultiCamRenderParams& params) {
  MultiCamRenderParams half = params;
  half.width = (params.width + 1) / 2;
  half.height = (params.height + 1) / 2;
  half.horizontalScale = params.horizontalScale / 2;
  half.verticalScale = params.verticalScale / 2;
  return half;
}

}  // namespace

MultiCamRenderParams UnSelectedRenderParams(const MultiCamRenderParams& params, bool /*showProgram*/) {
  return Halved(params);
}

MultiCamRenderParams SelectedRenderParams(const MultiCamRenderParams& params, bool showProgram) {
  return showProgram ? params : Halved(params);
}

YW::VideoFrameRef RenderMulticam(const std::vector<YW::VideoFrameRef>& frames, std::uint32_t selected,
                                 bool /*showProgram*/, bool recording, const MultiCamRenderParams& params,
                                 bool /*flag*/) {
  if (!IsGridFormat(params.pixelFormat)) return {};
  YW::VideoFrameRef grid;
  if (CreateVideoFrame(grid, params.pixelFormat, static_cast<std::int32_t>(params.width),
                       static_cast<std::int32_t>(params.height), params.pixelAspectRatio) < 0)
    return {};
  const Access out = Reach(grid);
  const std::int32_t width = grid->GetWidth();
  const std::int32_t height = grid->GetHeight();
  std::uint8_t black[4];
  Pixel(params.pixelFormat, 0, 0, 0, black);
  // Black shows wherever no angle is drawn, including the last column or row of an odd size, which
  // the rounded-down cells do not reach.
  FillRect(out, 0, 0, width, height, black);
  const std::uint32_t format = JQPixelFormatToIRPixelFormat(params.pixelFormat);
  const std::int32_t cellWidth = width / 2;
  const std::int32_t cellHeight = height / 2;
  for (std::size_t i = 0; i < std::min<std::size_t>(frames.size(), 4); ++i) {
    const std::int32_t x0 = static_cast<std::int32_t>(i % 2) * cellWidth;
    const std::int32_t y0 = static_cast<std::int32_t>(i / 2) * cellHeight;
    const YW::VideoFrameRef& angle = frames[i];
    if (angle && cellWidth > 0 && cellHeight > 0) {
      const Access in = Reach(angle);
      const std::uint32_t inFormat = JQPixelFormatToIRPixelFormat(angle->GetPixelFormat());
      // An angle in a format without a renderer code, such as V210, is skipped and its cell stays
      // black.
      if (in.pixels != nullptr && inFormat != 0)
        IR_ScaleConvert(in.pixels, in.rowBytes, angle->GetWidth(), angle->GetHeight(), inFormat, 0,
                        out.pixels + static_cast<std::ptrdiff_t>(y0) * out.rowBytes + 4 * x0, out.rowBytes,
                        cellWidth, cellHeight, format, 0, static_cast<std::int32_t>(params.quality));
    }
    // Drawn after the scaling, which would otherwise cover it. A missing angle inside the list
    // still gets its border; a `selected` past the cells drawn marks none.
    if (i == selected) {
      std::uint8_t frame[4];
      Pixel(params.pixelFormat, 1, recording ? 0 : 1, 0, frame);
      const std::int32_t x1 = x0 + cellWidth, y1 = y0 + cellHeight;
      // Keeps the border inside a tiny cell: with cells 3 pixels wide b is 3, so x1 - b does not
      // fall left of x0.
      const std::int32_t b = std::min({kBorder, cellWidth, cellHeight});
      FillRect(out, x0, y0, x1, y0 + b, frame);
      FillRect(out, x0, y1 - b, x1, y1, frame);
      FillRect(out, x0, y0, x0 + b, y1, frame);
      FillRect(out, x1 - b, y0, x1, y1, frame);
    }
  }
  return grid;
}

YW::VideoFrameRef RenderNonMulticam(const std::vector<YW::VideoFrameRef>& frames, bool /*showProgram*/,
                                    const MultiCamRenderParams& params, const com::GUID& blackHash,
                                    bool /*flag*/) {
  for (const YW::VideoFrameRef& frame : frames)
    if (frame) return frame;
  // The cached frame is returned without comparing its size or format, so `blackHash` must differ
  // wherever the request's size, format or aspect does.
  if (YW::VideoFrameRef cached = SharedVideoFrameCache::RetrieveFromCache(blackHash)) return cached;
  YW::VideoFrameRef black;
  if (CreateVideoFrame(black, params.pixelFormat, static_cast<std::int32_t>(params.width),
                       static_cast<std::int32_t>(params.height), params.pixelAspectRatio) < 0)
    return {};
  if (IsGridFormat(params.pixelFormat)) {
    std::uint8_t pixel[4];
    Pixel(params.pixelFormat, 0, 0, 0, pixel);
    FillRect(Reach(black), 0, 0, black->GetWidth(), black->GetHeight(), pixel);
  }
  // Comes after the fill and before the insertion, since other callers may be handed this same
  // frame once it is cached.
  black->SetReadOnly(true);
  SharedVideoFrameCache::InsertIntoCache(black, blackHash, 10);
  return black;
}

}  // namespace PQ
