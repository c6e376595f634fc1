#pragma once

#include <cstdint>
#include <memory>

#include "KWBFoundation/ParamRect.h"
#include "Stackroot/VideoSegmentNode.h"
#include "framesmith/Inc/RenderFrameRequest.h"

namespace QV {

// How a media frame is rendered when no interpolation in time is wanted:
// -1 directly (the media's own format taken when it fits); 0 and 1
// deinterlaced from the first or second field; 2 directly in the resolved
// field order; 3 and 4 two consecutive media frames interlaced, the first
// or second field from the earlier; 6 and 7 smoothed vertically.
inline constexpr std::int32_t kFieldProcessing_Direct = -1;

// The field order a media frame is rendered in: kFieldType_Any takes the
// request's; a clip that reverses field dominance swaps the two orders.
yulmediatypes::FieldType ResolveFieldType(const JQ::ImportedVideoSegmentNode& node,
                                          yulmediatypes::FieldType field, yulmediatypes::FieldType requested);
// The field processing mode for `node` at `speed` (negative: reverse)
// into `request`'s field order. A negative time is refused
// (std::invalid_argument).
std::int32_t SelectFieldProcessing(const RenderFrameRequest& request,
                                   const JQ::ImportedVideoSegmentNode& node, yulmediatypes::TickTime time,
                                   double speed, bool directRender);

// The frame of an imported media segment at media time `time`, `speed`
// times its rate, within [rangeStart, rangeEnd), in `format` at the size of
// `rect`: the media frame itself with its field processing when the media's
// rate (at that speed) is the request's, else a blend of the media frames
// around the time (clips that ask for frame blending) or the nearest media
// field for each output field. Media without a frame rate (stills) are
// rendered directly. Negative: the status of the render that failed.
std::int32_t RenderImportedSegmentFrame(const RenderFrameRequest& request,
                                        const std::shared_ptr<const JQ::ImportedVideoSegmentNode>& node,
                                        const KWB::ParamRect& rect, const yulmediatypes::PixelFormat& format,
                                        yulmediatypes::TickTime time, yulmediatypes::TickTime rangeStart,
                                        yulmediatypes::TickTime rangeEnd, double speed,
                                        YW::VideoFrameRef& out);

// One field of `frame` rebuilt into a whole progressive frame (a writable
// copy): the second field when `time` falls in the second half of its frame
// at `rate`. Empty for an empty frame.
YW::VideoFrameRef DeinterlaceFrameAtTime(const YW::VideoFrameRef& frame, yulmediatypes::TickTime time,
                                         const yulmediatypes::FrameRate& rate);
// Copies the lines of one field (0: the first in time, 1: the second) of
// `source` into `destination`, frames of one format and size; the field
// order is the destination's (progressive counts as upper first). Negative
// when they differ or the destination may not change.
std::int32_t CopyField(const YW::VideoFrameRef& source, const YW::VideoFrameRef& destination,
                       std::int32_t field);

}  // namespace QV
