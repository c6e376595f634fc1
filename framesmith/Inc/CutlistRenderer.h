#pragma once

#include <cstdint>
#include <vector>

#include "KWBFoundation/HashValue.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Tapewell/RenderableCutlist.h"
#include "Tapewell/VideoFrame.h"
#include "com/Guid.h"
#include "framesmith/Inc/RenderParams.h"
#include "framesmith/Inc/RenderableNodeProducer.h"

// The frame helpers every producer, source and the render service share:
// whether a frame can stand as a request's output, bringing it there, the
// black frame, frame hashes and rendering through the shared frame cache.
// None keeps state; all may run on any thread. A frame is written only when
// the helper made it or obtained it writable: frames from the shared cache
// are read-only.
namespace QV {

// True when `frame` may stand as the output of `params` as it is: no display
// offset, the request's pixel aspect, and the output size (or the sequence
// size when the frame holds the output rectangle). From quality 3 on the
// field types must also agree, except for an interlaced frame rendered field
// by field into a progressive output. The pixel format is not looked at.
bool FrameAlreadyConformsToOutput(const YW::VideoFrameRef& frame, const RenderParams& params);
// True when `frame` is at the sequence size (half its width for the 4:2:2
// formats whose rows hold pixel pairs) and not already at the output size.
bool FrameIsAtSequenceSize(const YW::VideoFrameRef& frame, const RenderParams& params);
// A sequence-sized frame scaled into a new output frame (empty when none can
// be made); any other frame addressable at its own size.
YW::VideoFrameRef ConformFrame(const YW::VideoFrameRef& frame, const RenderParams& params);

// New frames for a request: the output frame, one field of it (half the
// height, rounded down), and one in the 4:4:4:4 working format of `like`'s
// pixel format (the request's when `like` is empty). The flags go to the
// frame library unchanged. Empty when no frame can be made.
YW::VideoFrameRef CreateOutputFrame(const RenderParams& params, bool flag1, bool flag2);
YW::VideoFrameRef CreateOutputFieldFrame(const RenderParams& params, bool flag1, bool flag2);
YW::VideoFrameRef CreateOutputFrameLike(const RenderParams& params, const YW::VideoFrameRef& like, bool flag1,
                                        bool flag2);

// The format to hand a frame on in: the nearest to `requested`, from the
// frame's `current` format and the formats the receiver takes.
yulmediatypes::PixelFormat SelectOutputPixelFormat(
    const yulmediatypes::PixelFormat& requested, const yulmediatypes::PixelFormat& current,
    const std::vector<yulmediatypes::PixelFormat>& alternatives, yulmediatypes::RenderQuality quality,
    bool requestedAlwaysAcceptable = true);
// `frame` in the selected format: the frame itself when it already is, a
// converted copy otherwise (at the output size for a sequence-sized frame),
// the frame unconverted when no copy can be made. Empty stays empty.
YW::VideoFrameRef ConvertFramePixelFormat(const RenderParams& params, const YW::VideoFrameRef& frame,
                                          const yulmediatypes::PixelFormat& requested,
                                          const std::vector<yulmediatypes::PixelFormat>& alternatives);
// A frame with straight alpha in use laid over opaque black (in a writable
// copy when the frame is shared); every other frame as it is.
YW::VideoFrameRef CompositeOverBlack(const YW::VideoFrameRef& frame, yulmediatypes::RenderQuality quality);
// True for formats the image routines cannot reach row by row (4:2:0 planes,
// v210 groups, DV, packed 4:2:2): field work hands them the whole frame.
bool NeedsWholeFrameAccess(const YW::VideoFrameRef& frame);

// Field work. Upper field: picture lines 0, 2, 4 ...; lower field (a true
// `lowerField`): lines 1, 3, 5 .... Of an odd number of lines the upper field
// has one more. Destinations are written in place; the image library's
// results are not looked at. Empty frames, or frames without the buffer and
// layout faces, throw KWB::NullInterfaceException.
//
// One field of `source` scaled and converted into the whole `destination`.
void ScaleConvertFrame(const YW::VideoFrameRef& source, const YW::VideoFrameRef& destination, bool lowerField,
                       const RenderParams& params);
// The whole source into one field of `destination`.
void ScaleFrameIntoField(const YW::VideoFrameRef& source, const YW::VideoFrameRef& destination,
                         bool lowerField, const RenderParams& params);
// One field of `source` into the same field of `destination`.
void ScaleFieldToField(const YW::VideoFrameRef& source, const YW::VideoFrameRef& destination, bool lowerField,
                       const RenderParams& params);
// Field `sourceLower` of `source` into field `destinationLower` of
// `destination`, interpolated when the parity changes.
void CopyFieldToField(const YW::VideoFrameRef& source, bool sourceLower, const YW::VideoFrameRef& destination,
                      bool destinationLower, const RenderParams& params);
// A writable output-size frame holding field `lowerField` of `source`: a new
// one for read-only or whole-frame sources or when `forceNew` (the other
// field as created), else the conformed source made writable.
YW::VideoFrameRef PrepareDeinterlaceTarget(const YW::VideoFrameRef& source, const RenderParams& params,
                                           bool lowerField, bool forceNew);
// A progressive output frame made from field `lowerField` of `source`: a
// source two or four times the output's height in a whole-frame format is
// scaled from the field alone; anything else is deinterlaced in place on
// PrepareDeinterlaceTarget's frame.
YW::VideoFrameRef DeinterlaceFrame(const YW::VideoFrameRef& source, std::uint32_t quality, bool lowerField,
                                   const RenderParams& params, bool forceNew);
// One interlaced frame for `range`: its lower field from `a` and its upper
// from `b`, each taking the field whose instant matches. One frame at one
// instant is deinterlaced instead.
YW::VideoFrameRef InterlaceFrames(const YW::TickTimeRange& range, const RenderParams& params,
                                  const YW::VideoFrameRef& a, const YW::TickTimeRange& rangeA,
                                  const YW::VideoFrameRef& b, const YW::TickTimeRange& rangeB);

// The start of a frame hash: `text`'s length in the byte count and its
// characters mixed in; a null text gives the zero state.
KWB::HashValue SeedHash(const char* text);
// Mixes `count` bytes into `hash`, counting them first.
void MixHashBytes(KWB::HashValue& hash, const void* data, std::uint32_t count);
// The key of the black frame of a request: its size, pixel aspect and pixel
// format, whatever its time, quality or fields.
com::GUID BlackFrameHash(const RenderParams& params);
// That frame, from the shared frame cache or made (cleared), marked
// read-only and cached. Empty when it cannot be made.
YW::VideoFrameRef GetBlackFrame(const RenderParams& params);

// The producer of the node the cutlist shows at the request's first instant,
// and the instants in that node's time: a negative lookup result is handed
// back with `producer` left as it was; no node empties `producer`; a node
// that makes no producers leaves it as it was. An empty cutlist throws
// KWB::NullInterfaceException.
std::int32_t GetProducerForNode(const YW::RenderableCutlistRef& cutlist, const RenderParams& params,
                                RenderableNodeProducerRef& producer, YW::TickTimeRange& nodeTimes);
// Lets the node at the request's first instant read ahead; quiet when there
// is no cutlist, no node or the lookup fails.
void PrefetchNodeAtTime(const YW::RenderableCutlistRef& cutlist, const RenderParams& params,
                        std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>& prefetchers);
// The frame hash of what the cutlist shows for the request: its producer's,
// or the black frame's where nothing is shown.
com::GUID NodeFrameHash(const YW::RenderableCutlistRef& cutlist, const RenderParams& params);
// The producer's frame from the shared cache, or rendered (and cached under
// the producer's hash when `insert`), in the request's format as near as
// `alternatives` allow; the black frame without a producer; empty when the
// producer fails.
YW::VideoFrameRef RenderProducerFrameCached(const RenderableNodeProducerRef& producer,
                                            const RenderParams& params, const YW::TickTimeRange& nodeTimes,
                                            const std::vector<yulmediatypes::PixelFormat>& alternatives,
                                            bool insert);
// True when `object`'s kind is 1. An empty reference throws
// KWB::NullInterfaceException.
bool QueryKindEqualsOne(const KWB::InterfaceRef<IKindValue>& object);

}  // namespace QV
