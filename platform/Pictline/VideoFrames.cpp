/*
 * Makes frames in memory, either with their own pixels or over a lent buffer, and copies them.
 * LayOut is the common gate: CreateVideoFrame, CreateVideoFrameOver and VideoFrameBytes all take
 * their size limits and layout from it, so they agree on what is refused. MakeWriteableVideoFrame
 * builds on the other two steps, creating a frame and filling it with CopyFramePixels, but only
 * when the one it was given cannot be changed in place.
 */
#include "Pictline/VideoFrames.h"

#include <algorithm>
#include <cstring>

#include "Pictline/MemoryVideoFrame.h"
#include "Tapewell/CountedObject.h"

namespace PQ {

namespace {

// The layout of a frame to make, and its size (a DV format's whatever is
// asked); 0 or the refusal.
std::int32_t LayOut(yulmediatypes::PixelFormat format, std::int32_t& width, std::int32_t& height,
                    FrameLayout& layout) {
  std::int64_t dvBytes = 0;
  // Replaces the caller's width and height for a DV format, so it must run before the size checks,
  // and callers must build the frame from the updated values.
  GetDVFrameSize(format, &width, &height, &dvBytes);
  // Tried at 1 x 1 so that a failure can only be blamed on the format; a failure at the real size
  // further down is then reported as a bad size.
  if (!GetFrameLayout(format, 1, 1, &layout)) return kResult_UnknownFormat;
  // Bounds the sides before the real layout is computed from them.
  if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) return kResult_BadSize;
  if (!GetFrameLayout(format, width, height, &layout) || layout.totalBytes > kMaxFrameBytes)
    return kResult_BadSize;
  return 0;
}

}  // namespace

std::int32_t CreateVideoFrame(YW::VideoFrameRef& frame, yulmediatypes::PixelFormat format, std::int32_t width,
                              std::int32_t height, yulmediatypes::PixelAspectRatio aspect, bool, bool) {
  frame.Reset();
  FrameLayout layout;
  if (const std::int32_t result = LayOut(format, width, height, layout); result < 0) return result;
  MemoryVideoFrame* made = MemoryVideoFrame::Make(format, width, height, aspect, layout);
  if (made == nullptr) return kResult_OutOfMemory;
  frame = YW::VideoFrameRef(made);
  return 0;
}

std::int64_t VideoFrameBytes(yulmediatypes::PixelFormat format, std::int32_t width, std::int32_t height) {
  FrameLayout layout;
  // LayOut changes only this function's own copies of width and height.
  return LayOut(format, width, height, layout) < 0 ? 0 : layout.totalBytes;
}

std::int32_t CreateVideoFrameOver(YW::VideoFrameRef& frame, yulmediatypes::PixelFormat format,
                                  std::int32_t width, std::int32_t height,
                                  yulmediatypes::PixelAspectRatio aspect, std::uint8_t* memory,
                                  std::int64_t bytes, std::function<void()> release) {
  frame.Reset();
  FrameLayout layout;
  std::int32_t result = LayOut(format, width, height, layout);
  // Short memory is refused before a frame exists, since the frame's rows would run past the end
  // of the lent buffer.
  if (result == 0 && (memory == nullptr || bytes < layout.totalBytes)) result = kResult_BadSize;
  if (result == 0) {
    // `release` is moved into MakeOver, so the out-of-memory return below does not call it here;
    // doing so would use a moved-from function.
    if (MemoryVideoFrame* made =
            MemoryVideoFrame::MakeOver(format, width, height, aspect, layout, memory, std::move(release))) {
      frame = YW::VideoFrameRef(made);
      return 0;
    }
    return kResult_OutOfMemory;
  }
  // Reached only when no frame was attempted, so `release` is still held here and the lender gets
  // the buffer back. An empty function is allowed.
  if (release) release();
  return result;
}

bool CopyFramePixels(YW::IVideoFrame& source, YW::IVideoFrame& destination) {
  // Sizes are compared, not positions: frames whose bounds start at different origins still copy.
  if (source.GetPixelFormat() != destination.GetPixelFormat() ||
      source.GetBounds().Width() != destination.GetBounds().Width() ||
      source.GetBounds().Height() != destination.GetBounds().Height())
    return false;
  auto fromBuffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(&source, YW::kIID_IVideoFrameBuffer);
  auto fromLayout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(&source, YW::kIID_IVideoFrameLayout);
  auto toBuffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(&destination, YW::kIID_IVideoFrameBuffer);
  auto toLayout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(&destination, YW::kIID_IVideoFrameLayout);
  if (!fromBuffer || !fromLayout || !toBuffer || !toLayout) return false;
  FrameLayout layout;
  if (!GetFrameLayout(source.GetPixelFormat(), source.GetWidth(), source.GetHeight(), &layout)) return false;
  // Comes after the format, interface and layout checks, so a mismatched pair does not mark the
  // destination as changed.
  if (!destination.MarkModified()) return false;
  const std::int32_t height = source.GetHeight();
  for (std::int32_t p = 0; p < layout.planeCount; ++p) {
    const std::uint8_t* from = fromBuffer->GetPlane(p);
    std::uint8_t* to = toBuffer->GetPlane(p);
    if (from == nullptr || to == nullptr) return false;
    // Rows of the plane and their length as the layout has them; a
    // compressed frame is one row of all its bytes.
    const bool compressed =
        layout.bytesPerPixel == 0 && layout.planeCount == 1 && layout.rowBytes[0] == layout.totalBytes;
    // Chroma planes have half the rows, rounded up: a height of 5 gives 3.
    const std::int32_t rows = compressed ? 1 : p == 0 ? height : (height + 1) / 2;
    const std::size_t length = static_cast<std::size_t>(layout.rowBytes[p]);
    const std::int32_t fromRow = fromLayout->GetPlaneRowBytes(p), toRow = toLayout->GetPlaneRowBytes(p);
    // Rows are stepped by each frame's own row bytes, which may differ, while the length copied is
    // the smallest of the layout's and both frames', so a row never spills into the next.
    for (std::int32_t y = 0; y < rows; ++y)
      std::memcpy(to + static_cast<std::ptrdiff_t>(y) * toRow,
                  from + static_cast<std::ptrdiff_t>(y) * fromRow,
                  std::min({length, static_cast<std::size_t>(fromRow), static_cast<std::size_t>(toRow)}));
  }
  return true;
}

YW::VideoFrameRef MakeWriteableVideoFrame(const YW::VideoFrameRef& frame, yulmediatypes::RenderQuality) {
  if (!frame) return {};
  // The caller's reference is one; any more is somebody else's.
  if (!YW::HeldElsewhere(frame.Get()) && !frame->IsCached() && !frame->IsReadOnly()) return frame;
  YW::VideoFrameRef copy;
  if (CreateVideoFrame(copy, frame->GetPixelFormat(), frame->GetWidth(), frame->GetHeight(),
                       frame->GetPixelAspectRatio()) < 0)
    return {};
  if (!CopyFramePixels(*frame, *copy)) return {};
  // CopyFramePixels moves only pixels, so the description is carried over by hand. A property
  // added to frames must be added here too, or it is lost whenever a copy is made. The cached and
  // read-only states are left out on purpose, since they would make the copy unwritable.
  copy->SetFieldType(frame->GetFieldType());
  copy->SetFinished(frame->IsFinished());
  copy->SetAlphaChannel(frame->GetAlphaChannel());
  copy->SetAlphaBounds(frame->GetAlphaBounds());
  copy->SetValidRegion(frame->GetValidRegion());
  std::int32_t x = 0, y = 0;
  frame->GetDisplayOffset(&x, &y);
  copy->SetDisplayOffset(x, y);
  return copy;
}

}  // namespace PQ
