/*
 * Turns a premultiplied frame into one with straight alpha, and gives the same frame back when
 * there is nothing to undo. UnpremultiplyFrame asks FrameNeedsUnpremultiply first, then works in
 * place on the writable frame made from the input. The matte colour chooses between two image
 * routines; it and the alpha kind come from the caller, not from the frame.
 */
#include "framesmith/Inc/UnpremultiplyFrame.h"

#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrames.h"
#include "Stillmill/ImageRenderer.h"
#include "Stillmill/UnPremultiply.h"

namespace QV {

namespace {

// Packed layouts (bits 9 and 10) and bit 0 of a format's properties.
constexpr std::uint32_t kNotPlain = 0x200u | 0x400u | 0x1u;

// The matte word of the image routines for a colour 0x00RRGGBB: its three
// low bytes in memory order, the first highest.
std::uint32_t MatteWord(std::uint32_t matteColour) {
  // 0x00RRGGBB lies in memory as BB GG RR 00.
  const std::uint32_t b0 = matteColour & 0xFF;
  const std::uint32_t b1 = (matteColour >> 8) & 0xFF;
  const std::uint32_t b2 = (matteColour >> 16) & 0xFF;
  // 0x00112233 gives 0x00332211. The top byte of the colour is dropped, so it cannot make a black
  // matte count as coloured.
  return (b0 << 16) | (b1 << 8) | b2;
}

}  // namespace

bool FrameNeedsUnpremultiply(const YW::VideoFrameRef& frame, std::uint32_t alphaKind) {
  if (!frame) throw KWB::NullInterfaceException();
  if (alphaKind != yulmediatypes::kAlphaChannel_Premultiplied || !frame->HasAlpha()) return false;
  if ((frame->GetPixelFormat().properties & kNotPlain) != 0) return false;
  // The row length is later read through this interface, so a frame without it is left alone.
  return static_cast<bool>(
      YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout));
}

YW::VideoFrameRef UnpremultiplyFrame(const YW::VideoFrameRef& frame, std::uint32_t alphaKind,
                                     std::uint32_t matteColour, yulmediatypes::RenderQuality quality) {
  if (!FrameNeedsUnpremultiply(frame, alphaKind)) return frame;
  YW::VideoFrameRef writable = PQ::MakeWriteableVideoFrame(frame, yulmediatypes::kRenderQuality_Full);
  if (!writable) throw KWB::NullInterfaceException();
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(writable.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(writable.Get(), YW::kIID_IVideoFrameLayout);
  if (!buffer || !layout) throw KWB::NullInterfaceException();
  const YW::Rect bounds = writable->GetBounds();
  const std::int32_t width = bounds.right - bounds.left;
  const std::int32_t height = bounds.bottom - bounds.top;
  const std::uint32_t format = PQ::JQPixelFormatToIRPixelFormat(writable->GetPixelFormat());
  std::uint8_t* pixels = buffer->GetPixels();
  const std::int32_t rowBytes = layout->GetRowBytes();
  const std::uint32_t matte = MatteWord(matteColour);
  if (matte != 0) {
    IR_UnPremultiplyAgainstMatteColor(pixels, rowBytes, pixels, rowBytes, format, width, height, &matte, 4,
                                      static_cast<std::int32_t>(quality));
  } else if (height > 0) {
    // One buffer is described twice, as premultiplied for the source and under its own format for
    // the destination. The height check keeps a negative height out of the unsigned size product.
    const std::uint32_t premultiplied = (format & ~4u) | IR_PixelFormatFlag_Premultiplied;
    IR_Convert(pixels, rowBytes, premultiplied, pixels,
               static_cast<std::uint32_t>(rowBytes) * static_cast<std::uint32_t>(height), format, width,
               height, static_cast<std::uint32_t>(quality));
  }
  // Set after the pixels, so that the label and the colours agree in the frame handed back.
  writable->SetAlphaChannel(yulmediatypes::kAlphaChannel_Straight);
  return writable;
}

}  // namespace QV
