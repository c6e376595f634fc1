#include "framesmith/Inc/RenderableSource.h"

#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"
#include "Stillmill/ImageRenderer.h"
#include "Stillmill/UnPremultiply.h"
#include "framesmith/Src/RenderableSourceBase.h"

namespace QV {

bool IsPlainPixelFormat(const yulmediatypes::PixelFormat& format) {
  return (format.properties & (0x200u | 0x400u)) == 0;
}

YW::TickTimeRange AlignFieldTimes(yulmediatypes::TickTime t, const yulmediatypes::FrameRate& grid,
                                  std::uint32_t mode, const yulmediatypes::FrameRate& fieldRate) {
  t = yulmediatypes::AlignToFrame(t, grid);
  YW::TickTimeRange out{t, t};
  const yulmediatypes::TickTime field = t + fieldRate.GetTicksPerFrame();
  if (mode == 1) out.second = field;
  if (mode == 2) out.first = field;
  return out;
}

namespace source_detail {

std::uint32_t MatteWord(std::uint32_t matteColour) {
  // 0x00RRGGBB lies in memory as BB GG RR 00.
  const std::uint32_t b0 = matteColour & 0xFF;
  const std::uint32_t b1 = (matteColour >> 8) & 0xFF;
  const std::uint32_t b2 = (matteColour >> 16) & 0xFF;
  return (b0 << 16) | (b1 << 8) | b2;
}

namespace {

bool IsPremultiplied(const YW::VideoFrameRef& frame, std::uint32_t alphaChannel) {
  if (alphaChannel != yulmediatypes::kAlphaChannel_Premultiplied || !frame->HasAlpha()) return false;
  if ((frame->GetPixelFormat().properties & (0x200u | 0x400u | 0x1u)) != 0) return false;
  return static_cast<bool>(
      YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout));
}

YW::VideoFrameRef Writable(const YW::VideoFrameRef& frame, yulmediatypes::RenderQuality quality) {
  YW::VideoFrameRef copy = PQ::MakeWriteableVideoFrame(frame, quality);
  if (!copy) throw KWB::NullInterfaceException();
  return copy;
}

// Premultiplied colour undone against the matte (or, for black, converted
// from the premultiplied variant of the format), in place; alpha becomes
// straight. A frame that is not premultiplied takes the configured channel
// when `stamp`.
YW::VideoFrameRef ConformAlpha(YW::VideoFrameRef frame, std::uint32_t alphaChannel, std::uint32_t matteColour,
                               yulmediatypes::RenderQuality quality, bool stamp) {
  if (!frame) throw KWB::NullInterfaceException();
  if (!IsPremultiplied(frame, alphaChannel)) {
    if (stamp && frame->GetAlphaChannel() != alphaChannel) {
      frame = Writable(frame, quality);
      frame->SetAlphaChannel(static_cast<yulmediatypes::AlphaChannel>(alphaChannel));
    }
    return frame;
  }
  frame = Writable(frame, quality);
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  if (!buffer || !layout) throw KWB::NullInterfaceException();
  const YW::Rect bounds = frame->GetBounds();
  const std::int32_t width = bounds.right - bounds.left;
  const std::int32_t height = bounds.bottom - bounds.top;
  const std::uint32_t format = PQ::JQPixelFormatToIRPixelFormat(frame->GetPixelFormat());
  std::uint8_t* pixels = buffer->GetPixels();
  const std::int32_t rowBytes = layout->GetRowBytes();
  const std::uint32_t matte = MatteWord(matteColour);
  if (matte != 0) {
    IR_UnPremultiplyAgainstMatteColor(pixels, rowBytes, pixels, rowBytes, format, width, height, &matte, 4,
                                      static_cast<std::int32_t>(quality));
  } else if (height > 0) {
    const std::uint32_t premultiplied = (format & ~4u) | IR_PixelFormatFlag_Premultiplied;
    IR_Convert(pixels, rowBytes, premultiplied, pixels,
               static_cast<std::uint32_t>(rowBytes) * static_cast<std::uint32_t>(height), format, width,
               height, static_cast<std::uint32_t>(quality));
  }
  frame->SetAlphaChannel(yulmediatypes::kAlphaChannel_Straight);
  return frame;
}

}  // namespace

YW::VideoFrameRef FixAlpha(YW::VideoFrameRef frame, bool ignoreAlpha, bool invertAlpha,
                           std::uint32_t alphaChannel, std::uint32_t matteColour,
                           yulmediatypes::RenderQuality quality, bool stamp) {
  if (!frame->HasAlpha() || !IsPlainPixelFormat(frame->GetPixelFormat())) return frame;
  if (ignoreAlpha) {
    frame = Writable(frame, quality);
    PQ::VideoFrameManipulators::OpaqueAlpha(*frame);
    frame->MarkModified();
    return frame;
  }
  if (invertAlpha) {
    frame = Writable(frame, quality);
    PQ::VideoFrameManipulators::InvertAlpha(*frame);
    frame->MarkModified();
  }
  return ConformAlpha(frame, alphaChannel, matteColour, quality, stamp);
}

}  // namespace source_detail
}  // namespace QV
