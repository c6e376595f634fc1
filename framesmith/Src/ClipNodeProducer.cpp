/*
 * Renders one clip: it maps the requested times through the clip's time transform, fetches the
 * input's frame through a shared cache, then runs the operators over that frame in list order.
 * Init must come before SetInput, because SetInput already uses the transform and hold time to
 * work out the times it hands to the input's provider. SetOperators comes after Init too, since
 * Init clears the conform flag. Render and GetFrameHash derive their times through the same
 * helpers, so a hash describes the times that would be rendered.
 */
#include "framesmith/Src/ClipNodeProducer.h"

#include <algorithm>

#include "KWBFoundation/HashValue.h"
#include "Pictline/SharedVideoFrameCache.h"
#include "Pictline/VideoFrames.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/MotionCompositing.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Src/NodeHashing.h"
#include "yulcore/Guid.h"
#include "yulmediatypes/OpenTime.h"

namespace QV {

using yulmediatypes::TickTime;

KWB::InterfaceRef<ClipNodeProducer> ClipNodeProducer::Create() {
  return KWB::InterfaceRef<ClipNodeProducer>(new ClipNodeProducer());
}

void ClipNodeProducer::Init(const YW::RenderableNodeRef& owner, const YW::TimeTransformRef& transform,
                            const yulmediatypes::FrameRate& frameRate, const com::GUID& nodeID,
                            bool frameHoldFilters, TickTime frameHoldTime) {
  mOwner = owner;
  mTimeTransform = transform;
  mFrameRate = frameRate;
  mNodeID = nodeID;
  mFrameHoldFilters = frameHoldFilters;
  mFrameHoldTime = frameHoldTime;
  mConformInput = false;
}

// The largest tick value stands for no hold, so it can't serve as a held time.
bool ClipNodeProducer::Holds() const { return mFrameHoldTime != std::numeric_limits<TickTime>::max(); }

TickTime ClipNodeProducer::Map(TickTime time) const {
  if (!mTimeTransform) return time;
  // Without a transform, times pass through unchanged. Here `out` starts as `time`, so a MapTime
  // that writes nothing also leaves the time as it was.
  TickTime out = time;
  mTimeTransform->MapTime(&out, time, 0);
  return out;
}

YW::TickTimeRange ClipNodeProducer::LocalTimes(const YW::TickTimeRange& times) const {
  // The held time is returned without mapping, so it must already be in the input's time.
  // Otherwise the offset comes off before mapping: with an offset of -100, a request at 5 is
  // mapped from 105.
  if (Holds()) return {mFrameHoldTime, mFrameHoldTime};
  return {Map(yulmediatypes::SaturatingSubtract(times.first, mInputOffset)),
          Map(yulmediatypes::SaturatingSubtract(times.second, mInputOffset))};
}

YW::TickTimeRange ClipNodeProducer::OuterTimes(const YW::TickTimeRange& times) const {
  // A hold that leaves the filters running freezes only the local times; these keep moving with
  // the request. The input offset plays no part here.
  if (Holds() && mFrameHoldFilters) return {mFrameHoldTime, mFrameHoldTime};
  return {Map(times.first), Map(times.second)};
}

YW::TickTimeRange ClipNodeProducer::InputTimes(const YW::TickTimeRange& times) const {
  // An input that doesn't vary with time is asked for time 0 whatever the request, so different
  // requests lead to the same cache key.
  if (mInputTimeInvariant) return {0, 0};
  return LocalTimes(times);
}

void ClipNodeProducer::SetInput(const YW::TickTimeRange& times, const RenderParams& params,
                                const YW::RenderableNodeRef& inputNode, TickTime inputOffset) {
  auto provider =
      RequireAs<IRenderableNodeProducerProvider>(inputNode.Get(), kIID_IRenderableNodeProducerProvider);
  // Bit 8 marks an input that doesn't vary with time. This and the offset must be set before
  // InputTimes is called below, which reads both.
  mInputTimeInvariant = (inputNode->GetNodeFlags() & 8u) != 0;
  mInputOffset = inputOffset;
  provider->CreateProducer(mInput, InputTimes(times), params);
}

void ClipNodeProducer::SetOperators(
    const YW::TickTimeRange& localTimes, const RenderParams& params,
    const std::vector<YW::RenderableNodeRef>& operatorNodes,
    const std::vector<KWB::InterfaceRef<IRenderableNodeProducerProvider>>& subTrees, bool conformInput) {
  mConformInput = conformInput;
  // When the hold covers the filters, operators and their layers are created for the held instant
  // rather than the caller's range.
  const YW::TickTimeRange at =
      Holds() && mFrameHoldFilters ? YW::TickTimeRange{mFrameHoldTime, mFrameHoldTime} : localTimes;
  mOperators.reserve(operatorNodes.size());
  for (std::size_t i = 0; i < operatorNodes.size(); ++i) {
    auto provider = QueryAs<IRenderableNodeOperatorProvider>(operatorNodes[i].Get(),
                                                             kIID_IRenderableNodeOperatorProvider);
    // Skipped nodes leave no entry, so positions in mOperators can differ from those in
    // operatorNodes. Subtrees are therefore looked up by the node's index `i`, and a list that is
    // too short yields a null provider.
    if (!provider) continue;
    ClipOperatorEntry entry;
    provider->CreateOperator(entry.op, at, params);
    if (!entry.op) continue;
    CreateSubtreeRenderer(
        entry.layer, params,
        i < subTrees.size() ? subTrees[i] : KWB::InterfaceRef<IRenderableNodeProducerProvider>(), at, 0);
    mOperators.push_back(std::move(entry));
  }
}

std::int32_t ClipNodeProducer::Render(const YW::TickTimeRange& times, const RenderParams& params,
                                      YW::VideoFrameRef& frame) {
  if (!mInput && !mFixedInput) return -1;
  const YW::TickTimeRange local = LocalTimes(times);
  const YW::TickTimeRange outer = OuterTimes(times);
  const YW::TickTimeRange input = InputTimes(times);
  std::int32_t result = 0;
  if (mFixedInput) {
    frame = mFixedInput;
  } else {
    // Bit 1 caches any input frame, bit 2 only that of a time-invariant input. The lookup below
    // happens either way; this governs insertion alone.
    const bool cacheIt = (mInputTimeInvariant && (params.flags() & 2u) != 0) || (params.flags() & 1u) != 0;
    const com::GUID key = mInput->GetFrameHash(input, params);
    if (YW::VideoFrameRef cached = PQ::SharedVideoFrameCache::RetrieveFromCache(key)) {
      frame = cached;
    } else {
      result = mInput->Render(input, params, frame);
      if (result >= 0 && frame && cacheIt) {
        frame->SetCached(true);
        PQ::SharedVideoFrameCache::InsertIntoCache(frame, key, 10);
        // If the cache holds a different frame under this key after the insertion, that one is
        // used, so users of the key share a single frame.
        if (YW::VideoFrameRef winner = PQ::SharedVideoFrameCache::RetrieveFromCache(key);
            winner && winner.Get() != frame.Get())
          frame = winner;
      }
    }
    // A mapping that ran backwards turned the field order round: the lines
    // stay, the field type is restated (on a copy of a shared frame).
    const std::uint32_t dIn = YW::TickTimeRange::Direction(input);
    const std::uint32_t dReq = YW::TickTimeRange::Direction(times);
    // A direction of 0 on either side leaves the field type alone.
    if (result >= 0 && frame && dIn != 0 && dReq != 0 && dIn != dReq && frame->GetFieldType() != dReq) {
      frame = PQ::MakeWriteableVideoFrame(frame, params.quality);
      if (frame) frame->SetFieldType(static_cast<yulmediatypes::FieldType>(dReq));
    }
  }
  if (result < 0) return result;
  // Operators get a frame already conformed to the request. With no operators and no conform flag
  // the input's frame goes out as it came.
  if (!mOperators.empty() || mConformInput) frame = ConformFrameToRequest(frame, params);
  for (const ClipOperatorEntry& entry : mOperators) {
    YW::VideoFrameRef applied;
    // An operator that fails or yields no frame is passed over: the next one receives the previous
    // picture, and the result stays the input's.
    if (entry.op->Apply(local, outer, params, mFrameRate, frame, entry.layer, applied) >= 0 && applied)
      frame = applied;
  }
  return result;
}

com::GUID ClipNodeProducer::GetFrameHash(const YW::TickTimeRange& times, const RenderParams& params) {
  // A fixed input gets a new hash on each call, so its frames never match an earlier key.
  if (mFixedInput) return yulcore::utility::Guid::CreateUnique().Value();
  const YW::TickTimeRange local = LocalTimes(times);
  const YW::TickTimeRange input = InputTimes(times);
  // Nothing is applied to the input's frame in this case, so its own hash identifies the result.
  if (mInput && mOperators.empty() && !mConformInput) return mInput->GetFrameHash(input, params);
  KWB::HashValue hash = SeedHash("ClipNodeProducer FrameHash");
  node_detail::MixHashGuid(hash, mNodeID);
  node_detail::MixHashFlag(hash, mConformInput);
  if (mInput) node_detail::MixHashGuid(hash, mInput->GetFrameHash(input, params));
  for (const ClipOperatorEntry& entry : mOperators)
    node_detail::MixHashGuid(hash, entry.op->GetOperatorHash(local, params));
  return hash.AsGuid();
}

YW::VideoFrameRef ConformFrameToRequest(YW::VideoFrameRef frame, const RenderParams& params) {
  if (!frame) return frame;
  const YW::Rect box{0, 0, static_cast<std::int32_t>(params.width), static_cast<std::int32_t>(params.height)};
  if (frame->ContainsRect(box)) {
    const std::uint32_t field = frame->GetFieldType();
    // A frame that covers the request is returned untouched, even when larger, unless its nonzero
    // field type differs from the request's at quality 3 or above.
    if (field == 0 || field == params.fieldType || params.quality < 3) return frame;
  }
  RenderParams canvas = params;
  const YW::Rect bounds = frame->GetBounds();
  if (!(bounds == box)) {
    // The canvas takes the larger size in each dimension, so neither picture nor request is cut. A
    // 1440x1200 frame for a 1920x1080 request gets a 1920x1200 canvas.
    canvas.width = std::max<std::uint32_t>(canvas.width, static_cast<std::uint32_t>(bounds.Width()));
    canvas.height = std::max<std::uint32_t>(canvas.height, static_cast<std::uint32_t>(bounds.Height()));
  }
  frame = ApplyMotion(frame, IdentityMotionTransform(), IdentityMotionTransform(), canvas);
  if (!frame) return frame;
  const YW::Rect drawn = frame->GetBounds();
  const std::int32_t w = drawn.Width(), h = drawn.Height();
  if (!(drawn == box) && (w > box.right || h > box.bottom)) {
    // Half the excess becomes the display offset, centring the request in the larger frame:
    // 1920x1200 drawn for 1920x1080 gives (0, 60).
    const std::int32_t x =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(std::max(0, w - box.right)) / 2);
    const std::int32_t y =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(std::max(0, h - box.bottom)) / 2);
    std::int32_t ox = 0, oy = 0;
    frame->GetDisplayOffset(&ox, &oy);
    // A writable frame is requested only when the offset really changes.
    if (ox != x || oy != y) {
      frame = PQ::MakeWriteableVideoFrame(frame, params.quality);
      if (frame) frame->SetDisplayOffset(x, y);
    }
  }
  return frame;
}

}  // namespace QV
