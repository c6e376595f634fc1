#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "KWBFoundation/ParamRect.h"
#include "Stackroot/VideoSegmentNode.h"
#include "framesmith/Inc/RenderFrameRequest.h"

namespace QV {

// How deep sequences may sit inside each other's clips before a render of
// them fails (kRenderResult_Unavailable): a sequence that shows itself,
// directly or through others, would otherwise recurse without end.
inline constexpr std::uint32_t kMaxNestingDepth = 32;
// The largest side a media rectangle is given.
inline constexpr std::int32_t kMaxMediaRectSide = 16384;

// Still images shown for media that cannot be rendered.
inline constexpr std::int32_t kImage_MediaPending = 1;
inline constexpr std::int32_t kImage_MediaOffline = 2;

// What the media node of a sequence hands to a media segment's render.
struct MediaRenderState {
  yulmediatypes::TickTime time = 0;
  yulmediatypes::TickTime rangeStart = 0;
  yulmediatypes::TickTime rangeEnd = 0;
  double speed = 1.0;
  // The frame the node composes into, when it has one.
  YW::VideoFrameRef destination;
  std::int32_t reserved = 0;
};
// Bytes the render sets: [0] the frame was written into the destination,
// [2] the media's source is of kind 1; [1] is the caller's.
using MediaRenderFlags = std::array<std::uint8_t, 3>;

// The request's frame: its producer's (from the shared cache when it holds
// it, else rendered; the black frame without a producer), conformed to the
// request and laid over black when the request asks. Empty when the
// producer fails. `format` must be valid and the request have a key
// (std::invalid_argument).
YW::VideoFrameRef RenderSegment(const RenderFrameRequest& request, const yulmediatypes::PixelFormat& format);

// True when the media of `node` cannot deliver `format` for this request as
// it stands (it would need converting, scaling, field or time work).
bool MediaFormatNeedsProcessing(const RenderFrameRequest& request, const JQ::ImportedVideoSegmentNode& node,
                                const yulmediatypes::PixelFormat& format, double speed);
// The rectangle the media's frame fills at scales `sx`, `sy`, from `rect`'s
// origin. Sizes and shapes read from files may be zero or absurd: a medium
// without a usable size or shape fills the output rectangle; sides stay
// within 2 .. kMaxMediaRectSide wide and 1 .. kMaxMediaRectSide high.
void ComputeMediaFrameRect(const RenderFrameRequest& request, const JQ::ImportedVideoSegmentNode& node,
                           float sx, float sy, KWB::ParamRect& rect);

// The frame of a media segment at `state.time`: a still for media without
// information (kImage_MediaOffline) or pending (kImage_MediaPending), a
// nested sequence's render, or the media's own frames (written into the
// destination when it can take them, which sets flags[0]). A failed render
// of the media throws RenderRequestException with its result.
YW::VideoFrameRef RenderMediaSegment(const RenderFrameRequest& request,
                                     const std::shared_ptr<const JQ::ImportedVideoSegmentNode>& node,
                                     const MediaRenderState& state, const yulmediatypes::PixelFormat& format,
                                     MediaRenderFlags& flags);

// Renders `segments` at `time` on this thread for a clip of `parent`'s
// sequence, through the shared cache (a rendered frame is cached). Empty
// without a live queue. Past kMaxNestingDepth, and for a render that fails,
// throws RenderRequestException.
YW::VideoFrameRef RenderNestedSegment(const RenderFrameRequest& parent,
                                      const KWB::InterfaceRef<JQ::IVideoSegments>& segments,
                                      yulmediatypes::TickTime time, yulmediatypes::TickTime rangeStart,
                                      yulmediatypes::TickTime rangeEnd, const KWB::ParamRect& outputRect,
                                      const yulmediatypes::PixelFormat& format, double speed,
                                      const yulmediatypes::FrameRate& frameRate, bool noTimeRemap,
                                      bool deinterlaceAtFull);

// A producer over the renderable cutlist of `segments`: each frame is the
// one of the node the cutlist shows at the request's time. Empty for
// segments without a cutlist.
RenderableNodeProducerRef MakeSegmentsProducer(const KWB::InterfaceRef<JQ::IVideoSegments>& segments);
// The same over one cutlist; empty for an empty one.
RenderableNodeProducerRef MakeCutlistProducer(YW::RenderableCutlistRef cutlist);

// How one media frame is rendered.
struct MediaFrameOptions {
  // Rebuild the frame from one field when the source says it will.
  bool singleField = false;
  // A frame of the right size and shape may keep the format it came in.
  bool acceptNative = false;
  double speed = 1.0;
};
inline constexpr std::int32_t kSourceRendersDirectly = static_cast<std::int32_t>(0xA0070077u);

// The media's frame at `time` in `format` at the size of `rect` and in
// `fieldType` (kFieldType_Any: the request's): fetched from the source
// (after 2:3 pulldown removal when the clip asks; the film frame whose
// fields straddle two video frames merged from both), or rendered by the
// source into a new frame when it renders directly (or answers
// kSourceRendersDirectly); alpha made opaque (ignore alpha) or else
// inverted as the clip asks and premultiplied colour undone against the
// stream's matte; conformed to the request. Negative: the
// source's failure.
std::int32_t RenderMediaFrame(const RenderFrameRequest& request, const JQ::ImportedVideoSegmentNode& node,
                              const KWB::ParamRect& rect, const yulmediatypes::PixelFormat& format,
                              yulmediatypes::TickTime time, yulmediatypes::FieldType fieldType,
                              YW::VideoFrameRef& out, const MediaFrameOptions& options = {});

}  // namespace QV
