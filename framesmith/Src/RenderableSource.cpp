/*
 * Holds helpers shared by frame sources: a pixel format test, the alignment of a time to a frame
 * grid with optional field spacing, and the alpha correction of a decoded frame. The alpha path
 * works on writable copies, so the frame passed in keeps its pixels and its alpha tag.
 */
#include "framesmith/Inc/RenderableSource.h"

#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"
#include "framesmith/Inc/UnpremultiplyFrame.h"
#include "framesmith/Src/RenderableSourceBase.h"

namespace QV {

// Either of the two property bits is enough to make a format not plain.
bool IsPlainPixelFormat(const yulmediatypes::PixelFormat& format) {
  return (format.properties & (0x200u | 0x400u)) == 0;
}

YW::TickTimeRange AlignFieldTimes(yulmediatypes::TickTime t, const yulmediatypes::FrameRate& grid,
                                  std::uint32_t mode, const yulmediatypes::FrameRate& fieldRate) {
  // The time is aligned before the field step is added, so both instants hang on the grid. With an
  // aligned time of 1000 and 20 ticks per field, mode 1 gives {1000, 1020}, mode 2 gives {1020,
  // 1000}, and other modes give {1000, 1000}.
  t = yulmediatypes::AlignToFrame(t, grid);
  YW::TickTimeRange out{t, t};
  const yulmediatypes::TickTime field = t + fieldRate.GetTicksPerFrame();
  if (mode == 1) out.second = field;
  if (mode == 2) out.first = field;
  return out;
}

namespace source_detail {

namespace {

YW::VideoFrameRef Writable(const YW::VideoFrameRef& frame, yulmediatypes::RenderQuality quality) {
  YW::VideoFrameRef copy = PQ::MakeWriteableVideoFrame(frame, quality);
  if (!copy) throw KWB::NullInterfaceException();
  return copy;
}

// Premultiplied colour undone against the matte; a frame that is not
// premultiplied takes the configured channel when `stamp`.
YW::VideoFrameRef ConformAlpha(YW::VideoFrameRef frame, std::uint32_t alphaChannel, std::uint32_t matteColour,
                               yulmediatypes::RenderQuality quality, bool stamp) {
  if (FrameNeedsUnpremultiply(frame, alphaChannel)) {
    return UnpremultiplyFrame(frame, alphaChannel, matteColour, quality);
  }
  // Only the tag changes here, not the pixels, and a frame that already carries the channel avoids
  // a copy.
  if (stamp && frame->GetAlphaChannel() != alphaChannel) {
    frame = Writable(frame, quality);
    frame->SetAlphaChannel(static_cast<yulmediatypes::AlphaChannel>(alphaChannel));
  }
  return frame;
}

}  // namespace

YW::VideoFrameRef FixAlpha(YW::VideoFrameRef frame, bool ignoreAlpha, bool invertAlpha,
                           std::uint32_t alphaChannel, std::uint32_t matteColour,
                           yulmediatypes::RenderQuality quality, bool stamp) {
  // Frames without alpha or in a format that is not plain pass through untouched, even when ignore
  // or invert is set.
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
  // Inversion comes first, so the premultiply step works with the inverted alpha.
  return ConformAlpha(frame, alphaChannel, matteColour, quality, stamp);
}

}  // namespace source_detail
}  // namespace QV
