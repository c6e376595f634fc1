/*
 * Stacks the inputs of a node into one frame. CreateProducer asks the inputs for a producer and
 * for their placement at both ends of the requested range, and keeps the usable ones as layers in
 * input order. Render then draws those layers first to last, each onto the result so far, while
 * GetFrameHash builds a key from the same layers. GetUniformRanges works apart from this, directly
 * on the inputs, and intersects their range lists after moving them into the compositor's own
 * time.
 */
#include <algorithm>
#include <atomic>

#include "KWBFoundation/HashValue.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrames.h"
#include "Stillmill/CompositeOver.h"
#include "Stillmill/ImageRenderer.h"
#include "Tapewell/CountedObject.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/MotionCompositing.h"
#include "framesmith/Inc/MutableCutlist.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/RenderableNodeContracts.h"
#include "framesmith/Src/NodeHashing.h"
#include "yulcore/Contract.h"
#include "yulmediatypes/OpenTime.h"

namespace QV {
namespace {

using node_detail::MixHashGuid;
using node_detail::MixHashWord;
using node_detail::ShiftTimes;
using yulmediatypes::TickTime;

// One layer: where it sits and how it is placed at both instants.
struct LayerRecord {
  // Separates the compositor's time from the input's own: request times go through ShiftTimes with
  // this value before they reach the producer.
  TickTime offset = 0;
  // Placement at the first and second time of the range given to CreateProducer. Both keep their
  // defaults when the input offers no intrinsic parameters.
  IntrinsicParameters first;
  IntrinsicParameters second;
  RenderableNodeProducerRef producer;
};

// A layer without motion (only its opacity) whose frame already has the
// lower frame's size, format and place is laid over it directly, in a
// writable copy of a shared lower frame.
bool LayDirectly(const YW::VideoFrameRef& frame, const LayerRecord& layer, YW::VideoFrameRef& lower,
                 const RenderParams& params) {
  // Opacity is neutralised in a copy so that it cannot fail the identity test. A layer at opacity
  // 0.5 that is otherwise unplaced still qualifies, and the 0.5 is applied by IR_CompositeOver
  // below.
  IntrinsicParameters plain = layer.first;
  plain.opacity = 1.0f;
  if (!RenderTransformEquals(plain, IntrinsicParameters{}) ||
      !RenderTransformEquals(layer.first, layer.second) || layer.first.blendMode != kBlendMode_Normal)
    return false;
  // Only these three formats take the short way; a frame in another format goes back to the
  // caller, which uses RenderFrameOntoLower.
  const std::uint32_t format = PQ::JQPixelFormatToIRPixelFormat(frame->GetPixelFormat());
  if (format != IR_PixelFormat_BGRA_8u && format != IR_PixelFormat_VUYA_601 &&
      format != IR_PixelFormat_VUYA_709)
    return false;
  // IR_CompositeOver gets a single format, width and height for both images, so the two frames
  // must agree in all of them before their rows are walked together.
  if (!(frame->GetBounds() == lower->GetBounds()) || !(frame->GetPixelFormat() == lower->GetPixelFormat()) ||
      !(frame->GetPixelAspectRatio() == params.pixelAspectRatio) ||
      frame->GetWidth() != static_cast<std::int32_t>(params.width) ||
      frame->GetHeight() != static_cast<std::int32_t>(params.height))
    return false;
  std::int32_t x = 0, y = 0;
  frame->GetDisplayOffset(&x, &y);
  if (!((x == 0 && y == 0) || (x == -1 && y == -1))) return false;
  // The result is built in target, and lower is replaced only after compositing succeeds. On each
  // earlier exit the caller's reference still names the frame it had, ready for the general path.
  YW::VideoFrameRef target = PQ::MakeWriteableVideoFrame(lower, params.quality);
  if (!target) return false;
  auto top = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  auto topRows = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  auto low = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(target.Get(), YW::kIID_IVideoFrameBuffer);
  auto lowRows = YW::QueryFrameInterface<YW::IVideoFrameLayout>(target.Get(), YW::kIID_IVideoFrameLayout);
  if (!top || !topRows || !low || !lowRows) return false;
  if (IR_CompositeOver(top->GetPixels(), topRows->GetRowBytes(), low->GetPixels(), lowRows->GetRowBytes(),
                       format, frame->GetWidth(), frame->GetHeight(), layer.first.opacity) != IR_OK)
    return false;
  // The pixels were written straight through the buffer pointer, so the frame has to be told that
  // its content changed.
  target->MarkModified();
  lower = target;
  return true;
}

// Renders the layers bottom first, each through its motion onto the ones
// below.
class CompositorProducer final
    : public YW::CountedObject<IRenderableNodeProducer, kIID_IRenderableNodeProducer> {
 public:
  std::int32_t Render(const YW::TickTimeRange& times, const RenderParams& params,
                      YW::VideoFrameRef& out) override {
    out.Reset();
    // No layers at all means black, and this returns before the field handling below. It differs
    // from layers that exist but all fail, which end in kResult_NotFound.
    if (layers.empty()) {
      out = GetBlackFrame(params);
      return 0;
    }
    for (const LayerRecord& layer : layers) {
      YW::VideoFrameRef frame;
      // A layer that fails or yields no frame is skipped, and the rest still render. If the bottom
      // one drops out, the next successful layer becomes the base.
      if (layer.producer->Render(ShiftTimes(times, layer.offset), params, frame) < 0 || !frame) continue;
      // The short way needs something below it, so the first frame drawn goes through ApplyMotion
      // even when it is unplaced.
      if (out && LayDirectly(frame, layer, out, params)) continue;
      out = out ? RenderFrameOntoLower(frame, layer.first, layer.second, out, params)
                : ApplyMotion(frame, layer.first, layer.second, params);
    }
    // Layers that all failed deliver nothing: a failure, never a success
    // without a frame.
    if (!out) return kResult_NotFound;
    if (params.showField() != 0) {
      const std::uint32_t fieldType = out->GetFieldType();
      if (fieldType == 1 || fieldType == 2) {
        // Which field to keep depends on both values: showField 2 gives keepLower true for field
        // type 1 but false for type 2, and showField 1 gives the reverse.
        const bool keepLower = fieldType == 1 ? params.showField() == 2 : params.showField() != 2;
        YW::VideoFrameRef single =
            DeinterlaceFrame(out, params.deinterlaceOption(), keepLower, params, false);
        // If deinterlacing gives no frame, the full composite is kept and the call still succeeds.
        if (single) out = single;
      }
    }
    return 0;
  }

  com::GUID GetFrameHash(const YW::TickTimeRange& times, const RenderParams& params) override {
    // Mirrors the empty case in Render, so an empty compositor shares its key with other black
    // frames of the same request.
    if (layers.empty()) return BlackFrameHash(params);
    KWB::HashValue hash = SeedHash("RenderableNodeCompositorProducer");
    for (const LayerRecord& layer : layers) {
      // The raw bytes of the struct are hashed, so a field added to IntrinsicParameters joins the
      // key without a change here. Both instants count, because motion between them alters the
      // picture.
      MixHashBytes(hash, &layer.first, sizeof(IntrinsicParameters));
      MixHashBytes(hash, &layer.second, sizeof(IntrinsicParameters));
      MixHashGuid(hash, layer.producer->GetFrameHash(ShiftTimes(times, layer.offset), params));
    }
    MixHashGuid(hash, nodeID);
    // The request's shape is part of the key, so the same layers asked for at another size,
    // quality, format or field choice do not share an entry.
    MixHashWord(hash, static_cast<std::uint32_t>(params.pixelAspectRatio.numerator));
    MixHashWord(hash, static_cast<std::uint32_t>(params.pixelAspectRatio.denominator));
    MixHashWord(hash, params.width);
    MixHashWord(hash, params.height);
    MixHashWord(hash, static_cast<std::uint32_t>(params.quality));
    MixHashWord(hash, params.showField());
    MixHashWord(hash, params.deinterlaceOption());
    MixHashWord(hash, params.pixelFormat.fourCC);
    MixHashWord(hash, params.pixelFormat.properties);
    return hash.AsGuid();
  }

  std::vector<LayerRecord> layers;
  com::GUID nodeID;
};

}  // namespace

std::int32_t RenderableNodeCompositorImpl::CreateProducer(RenderableNodeProducerRef& producer,
                                                          const YW::TickTimeRange& nodeTimes,
                                                          const RenderParams& params) {
  KWB::InterfaceRef<CompositorProducer> made(new CompositorProducer());
  // The track limit applies only when track indices were given and the request does not carry
  // 0xFFFFFFFF, which stands for no limit.
  const bool filtered = !mTrackIndices.empty() && params.maxTrackIndex != 0xFFFFFFFFu;
  // Index i is used for both lists below, so they must run in parallel; a mismatch is stopped
  // before the loop can read past the shorter one.
  if (filtered && Inputs().size() != mTrackIndices.size())
    yulcore::debug::ThrowInputContractViolation("mInputs.size() == mTrackIndices.size()",
                                                "RenderableNodeCompositorImpl", __LINE__);
  made->nodeID = GetNodeID();
  made->layers.reserve(Inputs().size());
  for (std::size_t i = 0; i < Inputs().size(); ++i) {
    // The limit is inclusive: with a maximum of 2, tracks 0, 1 and 2 stay and track 3 is dropped.
    if (filtered && mTrackIndices[i] > params.maxTrackIndex) continue;
    const NodeInput& input = Inputs()[i];
    LayerRecord layer;
    layer.offset = input.offset;
    auto provider =
        QueryAs<IRenderableNodeProducerProvider>(input.node.Get(), kIID_IRenderableNodeProducerProvider);
    if (!provider) continue;
    const YW::TickTimeRange shifted = ShiftTimes(nodeTimes, input.offset);
    provider->CreateProducer(layer.producer, shifted, params);
    // The producer reference, not the return code, decides whether the input becomes a layer.
    if (!layer.producer) continue;
    if (auto motion = QueryAs<IRenderableNodeIntrinsicParameterProvider>(
            input.node.Get(), kIID_IRenderableNodeIntrinsicParameterProvider)) {
      // Sampled at the shifted times, since the input's keyframes are looked up in its own time.
      motion->GetIntrinsicParameters(shifted.first, layer.first);
      motion->GetIntrinsicParameters(shifted.second, layer.second);
    }
    made->layers.push_back(std::move(layer));
  }
  // A producer is handed out even when no layer was collected; it then renders black.
  producer = RenderableNodeProducerRef(made.Get());
  return 0;
}

void RenderableNodeCompositorImpl::GetUniformRanges(TickTime start, TickTime end,
                                                    std::vector<YW::TickTimeRange>& ranges) const {
  // The first list is taken as it is, because intersecting it with the still empty result would
  // always give nothing. With no inputs, ranges is left as the caller passed it.
  bool firstInput = true;
  for (const NodeInput& input : Inputs()) {
    std::vector<YW::TickTimeRange> local;
    if (auto provider = QueryAs<IRenderableNodeProducerProvider>(input.node.Get(),
                                                                 kIID_IRenderableNodeProducerProvider)) {
      // The query goes into the input's time and the answer comes back by the same offset. With
      // offset 100, a query for 150 to 250 asks the input for 50 to 150. Saturation keeps extreme
      // bounds from wrapping around.
      provider->GetUniformRanges(yulmediatypes::SaturatingSubtract(start, input.offset),
                                 yulmediatypes::SaturatingSubtract(end, input.offset), local);
    }
    StillRangeList::Shift(local, input.offset);
    if (firstInput) {
      ranges = std::move(local);
      firstInput = false;
    } else {
      std::vector<YW::TickTimeRange> both;
      IntersectRangeLists(ranges, local, both);
      ranges = std::move(both);
    }
    // Further intersections cannot add anything to an empty list. An input without a producer
    // provider contributes an empty list and so ends the search here.
    if (ranges.empty()) return;
  }
}

void IntersectRangeLists(const std::vector<YW::TickTimeRange>& a, const std::vector<YW::TickTimeRange>& b,
                         std::vector<YW::TickTimeRange>& out) {
  // Walks both lists once, so each must be sorted and free of overlaps. The output is cleared
  // first and therefore must not be one of the inputs.
  out.clear();
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const TickTime s = std::max(a[i].first, b[j].first);
    const TickTime e = std::min(a[i].second, b[j].second);
    // Ranges that merely touch give e equal to s and are dropped. For a = {0-10, 20-30} and b =
    // {5-25}, the first step yields 5-10 and the second 20-25.
    if (e > s) out.push_back({s, e});
    // Whichever range ends first is used up, while the longer one may still meet the next range.
    // Both flags are computed before either index moves, and equal ends advance both lists.
    const bool aEnds = a[i].second <= b[j].second;
    const bool bEnds = b[j].second <= a[i].second;
    if (aEnds) ++i;
    if (bEnds) ++j;
  }
}

}  // namespace QV
