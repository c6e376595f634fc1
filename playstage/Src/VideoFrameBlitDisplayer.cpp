/*
 * Draws video frames into a device context or a window, scaled to a destination rectangle.
 * DrawToDC does the work: it reads the frame's pixels and row stride, optionally narrows them to
 * one field or converts the frame to the destination size first, clamps the source rectangle and
 * hands a bitmap header to the drawing call. DrawToWindow only borrows the window's context around
 * it. One DrawDib handle is opened with the object and closed with it.
 */
#include <algorithm>
#include <atomic>

#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"
#include "VideoFrameDisplayer.h"

namespace QV {

namespace {

// Throws when the frame lacks the interface. Adopt takes over the reference that QueryInterface
// added, so it is not counted twice.
template <class T>
KWB::InterfaceRef<T> Query(YW::IVideoFrame& frame, const com::GUID& iid) {
  void* object = nullptr;
  if (frame.QueryInterface(iid, &object) != 0 || object == nullptr) throw KWB::NullInterfaceException();
  return KWB::InterfaceRef<T>::Adopt(static_cast<T*>(object));
}

// Blits frames with DrawDib for copies and StretchDIBits for the inverting
// operation.
class VideoFrameBlitDisplayer final : public YW::IVideoFrameDisplayer {
 public:
  VideoFrameBlitDisplayer() : drawDib_(gdi::DrawDibOpen()) {}
  ~VideoFrameBlitDisplayer() override {
    if (drawDib_ != nullptr) gdi::DrawDibClose(drawDib_);
  }

  std::int32_t AddRef() override { return count_.fetch_add(1) + 1; }
  std::int32_t Release() override {
    const std::int32_t left = count_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid != YW::kIID_IVideoFrameDisplayer && iid != KWB::kIID_KWBUnknown) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    AddRef();
    *object = static_cast<YW::IVideoFrameDisplayer*>(this);
    return 0;
  }
  KWB::InterfaceRef<YW::IVideoFrameDisplayer> GetSelfReference() override {
    return KWB::InterfaceRef<YW::IVideoFrameDisplayer>(this);
  }

  std::int32_t DrawToDC(YW::VideoFrameRef frame, const YW::Rect& source, gdi::HDC context,
                        const YW::Rect& destination, std::int32_t rasterMode, std::int32_t fieldMode,
                        bool convertFirst) override {
    YW::IVideoFrame& picture = *frame;
    auto buffer = Query<YW::IVideoFrameBuffer>(picture, YW::kIID_IVideoFrameBuffer);
    auto layout = Query<YW::IVideoFrameLayout>(picture, YW::kIID_IVideoFrameLayout);
    const std::uint32_t rop = rasterMode == 1 ? gdi::SRCINVERT : gdi::SRCCOPY;
    const YW::Rect bounds = picture.GetBounds();
    // The bitmap reaches from the origin to the right and bottom edges, while the frame size is
    // the distance between edges; the two differ only when the bounds do not start at zero.
    std::int32_t bitmapWidth = bounds.right;
    std::int32_t bitmapHeight = bounds.bottom;
    std::int32_t frameWidth = bounds.right - bounds.left;
    std::int32_t frameHeight = bounds.bottom - bounds.top;
    std::uint8_t* pixels = buffer->GetPixels();
    std::int32_t stride = layout->GetRowBytes();
    YW::Rect from = source;
    // Modes 1 to 3 read every other row, by doubling the stride and halving the heights. A frame
    // of 480 rows with a stride of 2880 is read as 240 rows that lie 5760 bytes apart.
    if (fieldMode >= 1 && fieldMode <= 3) {
      bitmapHeight /= 2;
      frameHeight /= 2;
      from.bottom = from.top + (source.bottom - source.top) / 2;
      if (fieldMode != 2) pixels += stride;
      stride *= 2;
    }
    if (drawDib_ == nullptr) return 0;

    YW::VideoFrameRef converted;
    // The new frame already has the destination's size and the chosen field, so the pointer,
    // stride, sizes and source worked out above are all replaced. It is declared outside this
    // block because pixels points into it until the drawing is done.
    if (convertFirst) {
      const std::int32_t width = destination.right - destination.left;
      const std::int32_t height = destination.bottom - destination.top;
      if (PQ::CreateVideoFrame(converted, YW::kPixelFormat_BGRA_4444_8u, width, height, {1, 1}) != 0 ||
          !converted)
        return 0;
      const std::int32_t field = fieldMode == 1 ? 0 : (fieldMode == 2 || fieldMode == 3 ? 1 : 2);
      PQ::VideoFrameManipulators::CopyRect(picture, source, *converted, converted->GetBounds(),
                                           static_cast<yulmediatypes::RenderQuality>(4), field);
      pixels = Query<YW::IVideoFrameBuffer>(*converted, YW::kIID_IVideoFrameBuffer)->GetPixels();
      stride = Query<YW::IVideoFrameLayout>(*converted, YW::kIID_IVideoFrameLayout)->GetRowBytes();
      bitmapWidth = frameWidth = width;
      bitmapHeight = frameHeight = height;
      from = {0, 0, width, height};
    }
    // The source rectangle is the caller's word: it stays inside the frame.
    from.left = std::max(from.left, 0);
    from.top = std::max(from.top, 0);
    from.right = std::min(from.right, bitmapWidth);
    from.bottom = std::min(from.bottom, bitmapHeight);
    if (from.right <= from.left || from.bottom <= from.top) return 0;

    gdi::BITMAPINFO info;
    // The header has no field for a stride, so the width has to express it at four bytes a pixel.
    // With 720 columns and a doubled stride of 5760 the width becomes 1440, and the source
    // rectangle keeps the drawing to the real columns.
    info.bmiHeader.biWidth = stride / 4 != frameWidth ? stride / 4 : bitmapWidth;
    // The media layer's frames keep their top row first.
    info.bmiHeader.biHeight = -bitmapHeight;
    info.bmiHeader.biSizeImage = static_cast<std::uint32_t>(stride) * static_cast<std::uint32_t>(frameHeight);
    const std::int32_t width = destination.right - destination.left;
    const std::int32_t height = destination.bottom - destination.top;
    if (rop == gdi::SRCCOPY)
      gdi::DrawDibDraw(drawDib_, context, destination.left, destination.top, width, height, &info.bmiHeader,
                       pixels, from.left, from.top, from.right - from.left, from.bottom - from.top, 0);
    else
      gdi::StretchDIBits(context, destination.left, destination.top, width, height, from.left, from.top,
                         from.right - from.left, from.bottom - from.top, pixels, &info, gdi::DIB_RGB_COLORS,
                         rop);
    return 0;
  }

  std::int32_t DrawToWindow(YW::VideoFrameRef frame, const YW::Rect& source, gdi::HWND window,
                            const YW::Rect& destination, std::int32_t rasterMode, std::int32_t fieldMode,
                            bool convertFirst) override {
    gdi::HDC context = gdi::GetDC(window);
    std::int32_t result = 0;
    // DrawToDC throws when the frame lacks an interface, and the borrowed context has to go back
    // on that path too.
    try {
      result = DrawToDC(std::move(frame), source, context, destination, rasterMode, fieldMode, convertFirst);
    } catch (...) {
      gdi::ReleaseDC(window, context);
      throw;
    }
    gdi::ReleaseDC(window, context);
    return result;
  }

 private:
  std::atomic<std::int32_t> count_{0};
  gdi::HDRAWDIB drawDib_;
};

}  // namespace

// Kind 0 is the only one there is; for another kind the caller's reference is left untouched.
std::int32_t CreateVideoFrameDisplayer(std::uint32_t kind,
                                       KWB::InterfaceRef<YW::IVideoFrameDisplayer>& displayer) {
  if (kind != 0) return kResult_NoSuchDisplayer;
  displayer = KWB::InterfaceRef<YW::IVideoFrameDisplayer>(new VideoFrameBlitDisplayer());
  return 0;
}

}  // namespace QV
