/*
 * Gives plug-ins a table of functions that queue renders of nodes, operator ranges and
 * transitions, or return the hash of such a render without running it. Each queue and hash pair
 * fills a NodeCall and meets in one shared function, which resolves the node and lets
 * BuildNodeRequest make the request around a producer. Finish then writes the request's key or
 * queues the request, so both answers rest on the same construction. Clip calls go through
 * ClipPrefetch instead and queue read-ahead work without a node producer. The request id given out
 * on queueing is what CancelQueuedRender takes.
 */
#include "framesmith/Inc/VideoSegmentRenderSuite.h"

#include <functional>
#include <vector>

#include "Hookwell/Conversions.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Sprigwell/SprigwellSupport.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderFrame.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/VideoSegmentSuite.h"
#include "framesmith/Src/ClipStreamAccess.h"
#include "framesmith/Src/PulldownPrefetcher.h"
#include "framesmith/Src/SuiteGuard.h"
#include "framesmith/Src/SuiteObjectRegistry.h"

// Single nodes of the segments a plug-in walks, rendered on the render
// frame queue, and clip frames read ahead through it. Every identifier is
// resolved on each call; a queued request belongs to the queue until its
// completion has called the plug-in back.

namespace QV {

namespace {

// The frame's {5A2A4FE9-EE01-4438-8F14-AA8946104D5F} face behind a CPix.
constexpr com::GUID kIID_VideoFrame{
    0x5A2A4FE9, 0xEE01, 0x4438, {0x8F, 0x14, 0xAA, 0x89, 0x46, 0x10, 0x4D, 0x5F}};

yulmediatypes::RenderQuality Quality(std::int32_t kit) {
  // Full is the starting value, so it stands if the conversion writes nothing.
  yulmediatypes::RenderQuality quality = yulmediatypes::kRenderQuality_Full;
  ConvertAndValidateForRenderSDKToJQQuality(kit, quality);
  return quality;
}

// The frame of a plug-in's CPix; empty for a null, unknown or disposed
// handle.
YW::VideoFrameRef FrameOf(CPix** pix) {
  if (!pix) return {};
  const KWB::InterfaceRef<KWB::KWBUnknown> mapped = PQ::GetCPixHandFrameMapping(pix);
  return QueryAs<YW::IVideoFrame>(mapped.Get(), kIID_VideoFrame);
}

// Calls the plug-in back once with the outcome of a request.
RenderFrameRequest::CompletionCallback Completion(CvSegmentRenderCallback callback, std::int64_t context) {
  // The lambda is stored in the request and outlives the suite call, so it holds callback and
  // context by value. The context goes back to the plug-in as it came.
  return [callback, context](YW::VideoFrameRef frame, bool cancelled, std::int32_t error) {
    if (!callback) return;
    // Three outcomes share one code: cancelled, no frame, or a negative error. A frame that
    // arrives with a negative error is not passed on, while a positive error value does not stop
    // it.
    if (cancelled || !frame || error < 0) {
      callback(nullptr, context, CV_SUITE_NOT_RENDERED);
      return;
    }
    // A null handle here means that the frame was rendered but could not be wrapped, hence a
    // different code from a failed render.
    CPixHand pix = PQ::NewCPixFromVideoFrame(frame);
    callback(pix, context, pix ? 0 : CV_SUITE_OUT_OF_MEMORY);
  };
}

// What a node render is asked with, as the plug-in passed it.
struct NodeCall {
  // The suite functions fill this struct by position in a braced list, so a field that is added or
  // moved has to be matched in each of those lists.
  std::int32_t timelineID = 0;
  // A handle from the registry of the segment suite, not a pointer; LookupNode resolves it.
  std::int32_t node = 0;
  std::int64_t nodeTime = 0;
  std::int32_t rateScale = 0;
  std::int32_t rateSampleSize = 0;
  // Source size and shape; any 0 takes the sequence's. Transitions always
  // take the sequence's.
  std::int32_t sourceWidth = 0, sourceHeight = 0, aspectNumerator = 0, aspectDenominator = 0;
  // When true, the four source values above are not looked at.
  bool sequenceSource = false;
  // Borrowed from the plug-in and read only while the call runs; BuildNodeRequest copies the
  // values into the setup before anything is queued.
  const SegmentRenderParams* params = nullptr;
  std::int32_t* requestID = nullptr;  // null: a hash, no slot of the plug-in
  CvSegmentRenderCallback callback = nullptr;
  std::int64_t context = 0;
};

// Makes the producer for the request's field times and render parameters.
using MakeProducer =
    std::function<std::int32_t(const RenderFrameRequest& request, RenderableNodeProducerRef&)>;

// Builds the request of a node render (0 and `out`, or the result to give);
// the producer comes from `make`.
std::int32_t BuildNodeRequest(const NodeCall& call, const KWB::InterfaceRef<JQ::IVideoSegments>& segments,
                              const MakeProducer& make, RenderFrameRequest& out) {
  // The callers have refused a null record before they get here.
  const SegmentRenderParams& params = *call.params;
  // Checked before an id is drawn, so a call refused here leaves the plug-in's requestID
  // unwritten.
  if (params.pixelFormatCount > CV_SEGMENT_RENDER_MAX_FORMATS) return CV_SUITE_BAD_PIXEL_FORMAT;
  RenderFrameRequest::Setup setup;
  // A null list, or a count of 0 or less, leaves the formats empty, and the first build below
  // refuses that.
  for (std::int32_t i = 0; i < params.pixelFormatCount && params.pixelFormats; ++i)
    setup.requestedFormats.push_back(PQ::SDKToJQPixelFormat(params.pixelFormats[i]));
  setup.requestId = NextRenderRequestID();
  // Written before the request is queued, so the plug-in has the id by the time its callback can
  // run. It stays written when a later step fails.
  if (call.requestID) *call.requestID = setup.requestId;

  setup.time = call.nodeTime;
  setup.frameRate = ConvertTDBToFrameRate(TDB_TimeRecord{0, call.rateScale, call.rateSampleSize});
  JQ::FrameRect bounds{};
  yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_Square;
  // `segments` is empty when the call gave its own source size and shape; with four positive
  // values the zero bounds are then not used.
  if (segments) {
    bounds = segments->GetBounds();
    aspect = segments->GetPixelAspectRatio();
  }
  if (call.sequenceSource) {
    // Only the size is kept and the origin moves to 0,0: bounds of 10, 20, 1930, 1100 become 0, 0,
    // 1920, 1080.
    setup.sourceRect = {0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top};
    setup.sourcePixelAspectRatio = aspect;
  } else {
    // Width and height fall back one by one, the aspect only as a pair. In a 1920 by 1080 sequence
    // a source of 0 by 720 becomes 1920 by 720, and an aspect of 4 to 0 is replaced whole by the
    // sequence's.
    setup.sourceRect = {0, 0, call.sourceWidth >= 1 ? call.sourceWidth : bounds.right - bounds.left,
                        call.sourceHeight >= 1 ? call.sourceHeight : bounds.bottom - bounds.top};
    setup.sourcePixelAspectRatio =
        call.aspectNumerator >= 1 && call.aspectDenominator >= 1
            ? yulmediatypes::PixelAspectRatio{call.aspectNumerator, call.aspectDenominator}
            : aspect;
  }
  setup.segments = segments;
  setup.renderQuality = Quality(params.renderQuality);
  setup.deinterlaceQuality = static_cast<std::int32_t>(Quality(params.deinterlaceQuality));
  setup.outputRect = {0, 0, params.width, params.height};
  // Taken as passed; the output aspect has no fallback as the source aspect has.
  setup.outputPixelAspectRatio = {params.pixelAspectNumerator, params.pixelAspectDenominator};
  setup.fieldType = static_cast<std::uint32_t>(SDKToJQFieldType(params.fieldType));
  setup.deinterlace = params.deinterlace != 0;
  // A cached frame may answer, and the rendered one is cached.
  setup.renderFlags = 10;
  setup.priority = 1000;

  // The first build gives the field times and render parameters the
  // producer is made for; the second carries the producer and its key.
  // Rectangles without size or an empty format list throw here.
  const RenderFrameRequest first(setup);
  RenderableNodeProducerRef producer;
  // The maker may refuse with its own result, which goes to the plug-in unchanged. A maker that
  // returns 0 but leaves the producer empty counts as not rendered.
  if (const std::int32_t made = make(first, producer); made != 0) return made;
  if (!producer) return CV_SUITE_NOT_RENDERED;
  setup.producer = producer;
  out = RenderFrameRequest(setup);
  // Only the final request gets the callback. Any failure before this point reaches the plug-in
  // through the return value alone and does not call it back.
  out.SetCompletionCallback(Completion(call.callback, call.context));
  return 0;
}

// Source sizes and shapes of 0 need the timeline's sequence.
std::int32_t SegmentsForSource(const NodeCall& call, KWB::InterfaceRef<JQ::IVideoSegments>& segments) {
  // With all four values set, no timeline is needed and `segments` stays empty. A single 0 is
  // enough to require one.
  if (call.sourceWidth != 0 && call.sourceHeight != 0 && call.aspectNumerator != 0 &&
      call.aspectDenominator != 0)
    return 0;
  if (call.timelineID == 0) return CV_SUITE_BAD_ARGUMENT;
  segments = ResolveTimelineVideo(call.timelineID).segments;
  return segments ? 0 : CV_SUITE_BAD_ARGUMENT;
}

YW::RenderableNodeRef LookupNode(std::int32_t handle) {
  // The result holds its own reference, so a plug-in that releases the handle during the render
  // does not take the node away from it.
  const auto registry = AcquireVideoSegmentRegistry();
  if (!registry) return {};
  const KWB::InterfaceRef<KWB::KWBUnknown> object = registry->Lookup(handle);
  return QueryAs<YW::IRenderableNode>(object.Get(), YW::kIID_IRenderableNode);
}

// The node as its class when it answers the class's id (the node itself,
// which `node` keeps alive); else null.
template <class T>
T* NodeOfClass(const YW::RenderableNodeRef& node, const com::GUID& classID) {
  // The class id query is only a gate; the pointer comes from the cast on the node itself. It is
  // borrowed, so `node` has to stay in scope while it is used.
  const auto answered = QueryAs<YW::IRenderableNode>(node.Get(), classID);
  return answered ? dynamic_cast<T*>(node.Get()) : nullptr;
}

// Queues the built request, or hands back its key as a hash.
std::int32_t Finish(const std::shared_ptr<RenderFrameQueue>& queue, const RenderFrameRequest& request,
                    cvPluginID* hash) {
  // On a hash call the request is dropped once its key is read. It never reaches the queue, so no
  // completion runs for it.
  if (hash) {
    GuidToPluginID(request.key(), hash);
    return 0;
  }
  queue->AddRenderRequest(request);
  return 0;
}

// What node and operator renders share: the checks, the queue, the
// sequence's segments when the source needs them and the node. 0, or the
// result to give.
struct NodeSetUp {
  std::shared_ptr<RenderFrameQueue> queue;
  // Stays empty when the call carries its own source size and shape.
  KWB::InterfaceRef<JQ::IVideoSegments> segments;
  YW::RenderableNodeRef node;
};
std::int32_t BeginNodeCall(const NodeCall& call, const cvPluginID* hash, NodeSetUp& setUp) {
  // A queued render needs both a callback and a place for its id; a hash call needs neither.
  if (call.node == 0 || !call.params || (!hash && (!call.callback || !call.requestID)))
    return CV_SUITE_BAD_ARGUMENT;
  // The queue is required for hash calls too, although they add nothing to it.
  setUp.queue = RenderFrameQueue::Current();
  if (!setUp.queue) return CV_SUITE_NOT_RENDERED;
  if (const std::int32_t found = SegmentsForSource(call, setUp.segments); found != 0) return found;
  // An unknown handle may leave `node` empty while the result is still 0. The callers decide, when
  // they ask the node for the interface or class they need.
  setUp.node = LookupNode(call.node);
  return 0;
}

// Shared by the queue and hash functions for a single node; `hash` tells them apart, null meaning
// that the render is to be queued.
std::int32_t NodeRender(NodeCall call, cvPluginID* hash) {
  return Guarded([&] {
    NodeSetUp setUp;
    if (const std::int32_t begun = BeginNodeCall(call, hash, setUp); begun != 0) return begun;
    const auto& queue = setUp.queue;
    const auto& segments = setUp.segments;
    const YW::RenderableNodeRef& node = setUp.node;
    // A node that offers no producer cannot be rendered on its own, and that is reported as a bad
    // argument.
    const auto provider =
        QueryAs<IRenderableNodeProducerProvider>(node.Get(), kIID_IRenderableNodeProducerProvider);
    if (!provider) return CV_SUITE_BAD_ARGUMENT;
    RenderFrameRequest request;
    // The maker captures locals by reference, which holds because BuildNodeRequest calls it before
    // returning and does not store it.
    const std::int32_t built = BuildNodeRequest(
        call, segments,
        [&](const RenderFrameRequest& first, RenderableNodeProducerRef& producer) {
          provider->CreateProducer(producer, first.nodeTimes(), first.MakeRenderParams());
          return 0;
        },
        request);
    if (built != 0) return built;
    return Finish(queue, request, hash);
  });
}

// Of the two times passed in, the first is unused; the render goes by nodeTime. The same holds for
// the other node, operator and transition functions below.
std::int32_t QueueNodeRender(std::int32_t timelineID, std::int32_t node, std::int64_t, std::int64_t nodeTime,
                             std::int32_t rateScale, std::int32_t rateSampleSize, std::int32_t sourceWidth,
                             std::int32_t sourceHeight, std::int32_t aspectNumerator,
                             std::int32_t aspectDenominator, const SegmentRenderParams* params,
                             CvSegmentRenderCallback callback, std::int64_t context,
                             std::int32_t* requestID) {
  return NodeRender({timelineID, node, nodeTime, rateScale, rateSampleSize, sourceWidth, sourceHeight,
                     aspectNumerator, aspectDenominator, false, params, requestID, callback, context},
                    nullptr);
}

std::int32_t GetNodeFrameHash(std::int32_t timelineID, std::int32_t node, std::int64_t, std::int64_t nodeTime,
                              std::int32_t rateScale, std::int32_t rateSampleSize, std::int32_t sourceWidth,
                              std::int32_t sourceHeight, std::int32_t aspectNumerator,
                              std::int32_t aspectDenominator, const SegmentRenderParams* params,
                              cvPluginID* hash) {
  // Further down a null hash stands for a queued render, so it has to be refused here, before the
  // two kinds of call meet in NodeRender.
  if (!hash) return CV_SUITE_BAD_ARGUMENT;
  return NodeRender({timelineID, node, nodeTime, rateScale, rateSampleSize, sourceWidth, sourceHeight,
                     aspectNumerator, aspectDenominator, false, params, nullptr, nullptr, 0},
                    hash);
}

// Renders `count` operators of a clip node, beginning at `first`, over the plug-in's frame instead
// of the node's own input. Queue and hash calls share it in the same way as NodeRender.
std::int32_t OperatorsRender(NodeCall call, std::int32_t first, std::int32_t count, CPix** input,
                             cvPluginID* hash) {
  return Guarded([&] {
    // Refused first, because a negative start would become a huge unsigned index in the range
    // check and the cast below.
    if (first < 0) return CV_SUITE_BAD_ARGUMENT;
    NodeSetUp setUp;
    if (const std::int32_t begun = BeginNodeCall(call, hash, setUp); begun != 0) return begun;
    const auto& queue = setUp.queue;
    const auto& segments = setUp.segments;
    const YW::RenderableNodeRef& node = setUp.node;
    auto* clip = NodeOfClass<RenderableNodeClipImpl>(node, kCLSID_RenderableNodeClipImpl);
    if (!clip) return CV_SUITE_BAD_ARGUMENT;
    // A null or unknown CPix gives an empty frame, which is accepted only for a range that begins
    // at operator 0. A later start needs the frame that the earlier operators would have produced.
    const YW::VideoFrameRef frame = FrameOf(input);
    if (!frame && first != 0) return CV_SUITE_BAD_ARGUMENT;
    // Too many formats is the plug-in's error whatever the node holds.
    if (call.params->pixelFormatCount > CV_SEGMENT_RENDER_MAX_FORMATS) return CV_SUITE_BAD_PIXEL_FORMAT;
    // The node's own operators: it must have one input and the range.
    if (!clip->Input() || count < 0 ||
        static_cast<std::uint64_t>(first) + static_cast<std::uint64_t>(count) > clip->GetOperatorNodeCount())
      return CV_SUITE_NOT_RENDERED;
    RenderFrameRequest request;
    const std::int32_t built = BuildNodeRequest(
        call, segments,
        [&](const RenderFrameRequest& firstBuild, RenderableNodeProducerRef& producer) {
          // Both numbers are known to be 0 or more, so the casts keep their values. With 5
          // operators, first 3 and count 2 is accepted and count 3 is not; a count of 0 also
          // passes. The range check adds in 64 bits, so 2147483647 + 1 does not wrap round to a
          // small sum.
          clip->GetProducerForOperatorsWithFixedInput(producer, static_cast<std::uint32_t>(first),
                                                      static_cast<std::uint32_t>(count), frame,
                                                      firstBuild.nodeTimes(), firstBuild.MakeRenderParams());
          return 0;
        },
        request);
    if (built != 0) return built;
    return Finish(queue, request, hash);
  });
}

std::int32_t QueueOperatorsRender(std::int32_t timelineID, std::int32_t node, std::int32_t first,
                                  std::int32_t count, std::int64_t, std::int64_t nodeTime,
                                  std::int32_t rateScale, std::int32_t rateSampleSize,
                                  std::int32_t sourceWidth, std::int32_t sourceHeight,
                                  std::int32_t aspectNumerator, std::int32_t aspectDenominator, CPix** input,
                                  const SegmentRenderParams* params, CvSegmentRenderCallback callback,
                                  std::int64_t context, std::int32_t* requestID) {
  return OperatorsRender({timelineID, node, nodeTime, rateScale, rateSampleSize, sourceWidth, sourceHeight,
                          aspectNumerator, aspectDenominator, false, params, requestID, callback, context},
                         first, count, input, nullptr);
}

// The hash pointer is the plug-in's to give; a null one is refused rather
// than written through.
std::int32_t GetOperatorsFrameHash(std::int32_t timelineID, std::int32_t node, std::int32_t first,
                                   std::int32_t count, std::int64_t, std::int64_t nodeTime,
                                   std::int32_t rateScale, std::int32_t rateSampleSize,
                                   std::int32_t sourceWidth, std::int32_t sourceHeight,
                                   std::int32_t aspectNumerator, std::int32_t aspectDenominator, CPix** input,
                                   const SegmentRenderParams* params, cvPluginID* hash) {
  if (!hash) return CV_SUITE_BAD_ARGUMENT;
  return OperatorsRender({timelineID, node, nodeTime, rateScale, rateSampleSize, sourceWidth, sourceHeight,
                          aspectNumerator, aspectDenominator, false, params, nullptr, nullptr, 0},
                         first, count, input, hash);
}

// Does its own checks instead of using BeginNodeCall, since a transition takes its source size and
// shape from the sequence and so cannot do without a timeline.
std::int32_t TransitionRender(NodeCall call, CPix** firstInput, CPix** secondInput, cvPluginID* hash) {
  return Guarded([&] {
    if (call.timelineID == 0 || call.node == 0 || !call.params ||
        (!hash && (!call.callback || !call.requestID)))
      return CV_SUITE_BAD_ARGUMENT;
    const auto queue = RenderFrameQueue::Current();
    if (!queue) return CV_SUITE_NOT_RENDERED;
    const TimelineVideo video = ResolveTimelineVideo(call.timelineID);
    // An id that names no timeline is the plug-in's error; a timeline that offers no video
    // segments is reported as not rendered.
    if (!video.timeline) return CV_SUITE_BAD_ARGUMENT;
    if (!video.segments) return CV_SUITE_NOT_RENDERED;
    const YW::RenderableNodeRef node = LookupNode(call.node);
    auto* transition =
        NodeOfClass<RenderableNodeTransitionImpl>(node, RenderableNodeTransitionImpl::kClassID);
    if (!transition) return CV_SUITE_BAD_ARGUMENT;
    // Either input may end up empty. Neither is checked here, and both go to the transition as
    // they are.
    const YW::VideoFrameRef first = FrameOf(firstInput);
    const YW::VideoFrameRef second = FrameOf(secondInput);
    // Both callers pass zeros for the source values; with this set, BuildNodeRequest does not read
    // them.
    call.sequenceSource = true;
    RenderFrameRequest request;
    const std::int32_t built = BuildNodeRequest(
        call, video.segments,
        [&](const RenderFrameRequest& firstBuild, RenderableNodeProducerRef& producer) {
          transition->CreateProducerWithFrames(producer, first, second, firstBuild.nodeTimes(),
                                               firstBuild.MakeRenderParams());
          return 0;
        },
        request);
    if (built != 0) return built;
    return Finish(queue, request, hash);
  });
}

std::int32_t QueueTransitionRender(std::int32_t timelineID, std::int32_t node, std::int64_t,
                                   std::int64_t nodeTime, std::int32_t rateScale, std::int32_t rateSampleSize,
                                   CPix** first, CPix** second, const SegmentRenderParams* params,
                                   CvSegmentRenderCallback callback, std::int64_t context,
                                   std::int32_t* requestID) {
  // The zeros fill the four source fields of NodeCall, and `true` is its sequenceSource.
  return TransitionRender({timelineID, node, nodeTime, rateScale, rateSampleSize, 0, 0, 0, 0, true, params,
                           requestID, callback, context},
                          first, second, nullptr);
}

std::int32_t GetTransitionFrameHash(std::int32_t timelineID, std::int32_t node, std::int64_t,
                                    std::int64_t nodeTime, std::int32_t rateScale,
                                    std::int32_t rateSampleSize, CPix** first, CPix** second,
                                    const SegmentRenderParams* params, cvPluginID* hash) {
  // Refused for the same reason as in GetNodeFrameHash: TransitionRender reads a null hash as a
  // render to queue.
  if (!hash) return CV_SUITE_BAD_ARGUMENT;
  return TransitionRender(
      {timelineID, node, nodeTime, rateScale, rateSampleSize, 0, 0, 0, 0, true, params, nullptr, nullptr, 0},
      first, second, hash);
}

// The clip's frame format for the plug-in's record.
JQ::FrameFormat ClipFormat(const ClipRenderParams& params) {
  JQ::FrameFormat format;
  format.pixelFormat = PQ::SDKToJQPixelFormat(params.pixelFormat);
  format.rect = {0, 0, params.width, params.height};
  // The pair is used only if both numbers are positive; 0 to 1 or 1 to 0 becomes Any, which leaves
  // the shape open.
  format.pixelAspectRatio =
      params.pixelAspectNumerator > 0 && params.pixelAspectDenominator > 0
          ? yulmediatypes::PixelAspectRatio{params.pixelAspectNumerator, params.pixelAspectDenominator}
          : yulmediatypes::kPixelAspectRatio_Any;
  format.fieldType = SDKToJQFieldType(params.fieldType);
  format.renderQuality = Quality(params.renderQuality);
  return format;
}

// Tells the plug-in which format the clip would deliver for the one it asks for, without rendering
// anything.
std::int32_t ConformClipRenderParams(std::int32_t clipID, std::int64_t time,
                                     const ClipRenderParams* requested, ClipRenderParams* delivered) {
  return Guarded([&] {
    if (clipID == 0 || !requested || !delivered) return CV_SUITE_BAD_ARGUMENT;
    const ClipAccess clip = ResolveClip(clipID);
    if (!clip.stream) return CV_SUITE_UNKNOWN_ID;
    // A stream without its side is thrown as a broken state, while a missing stream or source is
    // answered as an unknown id. ClipPrefetch draws the same line.
    if (!clip.side) throw KWB::NullInterfaceException();
    if (!clip.source) return CV_SUITE_UNKNOWN_ID;
    // The request is copied whole into `format` before `delivered` is written, so the plug-in may
    // pass one record for both.
    JQ::FrameFormat format = ClipFormat(*requested);
    // `format` goes in holding the request, and the answer is read back from the same object.
    clip.source->GetSourceFrameFormat(time, format, clip.stream->GetRenderContext());
    delivered->pixelFormat = PQ::JQToSDKPixelFormat(format.pixelFormat);
    // Taken as differences of the edges, so a rectangle that does not start at 0,0 still gives the
    // right size.
    delivered->width = format.rect.right - format.rect.left;
    delivered->height = format.rect.bottom - format.rect.top;
    delivered->pixelAspectNumerator = format.pixelAspectRatio.numerator;
    delivered->pixelAspectDenominator = format.pixelAspectRatio.denominator;
    delivered->fieldType = JQToSDKFieldType(format.fieldType);
    delivered->renderQuality = KitQuality(format.renderQuality);
    return 0;
  });
}

// The clip's read-ahead for a time; 0, or the result to give.
std::int32_t ClipPrefetch(std::int32_t clipID, const ClipRenderParams& params, std::int64_t time,
                          ClipFramePrefetch& chosen) {
  const ClipAccess clip = ResolveClip(clipID);
  if (!clip.stream) return CV_SUITE_UNKNOWN_ID;
  if (!clip.side) throw KWB::NullInterfaceException();
  if (!clip.source) return CV_SUITE_UNKNOWN_ID;
  // `chosen` may come back without a prefetch although the result is 0. The two callers treat that
  // differently: the hash call refuses it, the queue call goes on.
  chosen = ChooseClipFramePrefetch(KWB::InterfaceRef<JQ::IClipVideoStream>(clip.stream.Get()),
                                   KWB::InterfaceRef<JQ::Deprecated::IVideoSource>(clip.source.Get()),
                                   ClipFormat(params), time);
  return 0;
}

std::int32_t QueueClipFrameRender(std::int32_t clipID, const ClipRenderParams* params, std::int64_t time,
                                  CvSegmentRenderCallback callback, std::int64_t context,
                                  std::int32_t* requestID) {
  return Guarded([&] {
    // The callback is not required here, unlike in node renders; Completion copes with a null one.
    if (clipID == 0 || !params || !requestID) return CV_SUITE_BAD_ARGUMENT;
    ClipFramePrefetch chosen;
    if (const std::int32_t found = ClipPrefetch(clipID, *params, time, chosen); found != 0) return found;
    // As with node renders, the id is handed over before the request is queued.
    const std::int32_t id = NextRenderRequestID();
    *requestID = id;
    std::vector<RenderableNodePrefetchPtr> roots;
    // With no read-ahead chosen, the request is still queued, with an empty list of roots.
    if (chosen.prefetch) roots.push_back(chosen.prefetch);
    RenderFrameRequest request = RenderFrameRequest::PrefetchOnly(time, std::move(roots), id);
    request.SetCompletionCallback(Completion(callback, context));
    const auto queue = RenderFrameQueue::Current();
    // A missing queue is thrown here, where the node renders return a result for it.
    if (!queue) throw KWB::NullInterfaceException();
    queue->AddRenderRequest(request);
    return 0;
  });
}

std::int32_t GetClipFrameHash(std::int32_t clipID, const ClipRenderParams* params, std::int64_t time,
                              cvPluginID* hash) {
  return Guarded([&] {
    if (clipID == 0 || !params || !hash) return CV_SUITE_BAD_ARGUMENT;
    ClipFramePrefetch chosen;
    if (const std::int32_t found = ClipPrefetch(clipID, *params, time, chosen); found != 0) return found;
    // Without a prefetch there is no hash to give, so the output is left as it was.
    if (!chosen.prefetch) return CV_SUITE_BAD_ARGUMENT;
    GuidToPluginID(chosen.hash, hash);
    return 0;
  });
}

std::int32_t CancelQueuedRender(std::int32_t requestID) {
  return Guarded([&] {
    if (requestID == 0) return CV_SUITE_BAD_ARGUMENT;
    const auto queue = RenderFrameQueue::Current();
    if (!queue) return CV_SUITE_NOT_RENDERED;
    // The 0 that follows says only that the queue was asked; whether the id was still waiting is
    // not reported.
    queue->CancelOne(requestID);
    return 0;
  });
}

// Filled by position: the order must match the fields of the suite struct, because plug-ins call
// through those fields.
constexpr CvVideoSegmentRenderSuite kSuite{
    QueueNodeRender,       GetNodeFrameHash,       QueueOperatorsRender,    GetOperatorsFrameHash,
    QueueTransitionRender, GetTransitionFrameHash, ConformClipRenderParams, QueueClipFrameRender,
    GetClipFrameHash,      CancelQueuedRender};

}  // namespace

// Gives the number that plug-ins use for a quality, the way back from Quality. Any value not
// listed becomes 0.
std::int32_t KitQuality(yulmediatypes::RenderQuality quality) {
  switch (quality) {
    case yulmediatypes::kRenderQuality_Medium:
      return 1;
    case yulmediatypes::kRenderQuality_High:
      return 2;
    case yulmediatypes::kRenderQuality_Full:
      return 3;
    case yulmediatypes::kRenderQuality_FullLinear:
      return 4;
    default:
      return 0;
  }
}

const CvVideoSegmentRenderSuite* GetVideoSegmentRenderSuite() { return &kSuite; }

std::int32_t RegisterVideoSegmentRenderSuite() {
  // The suite keeps a pointer to the table, which has static storage and so stays valid after this
  // call.
  return SprigwellSupport::RegisterSuite(CV_VIDEO_SEGMENT_RENDER_SUITE, 1, &kSuite);
}

}  // namespace QV
