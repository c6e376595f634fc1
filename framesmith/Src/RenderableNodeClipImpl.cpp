/*
 * Builds producers for a clip node: its first input followed by a chain of operators.
 * CreateProducer covers the whole clip, a sub-tree provider covers the clip up to a given
 * operator, and GetProducerForOperatorsWithFixedInput covers a run of operators on a supplied
 * frame. All three fill a ClipNodeProducer in the order Init, input, operators. Finalize must run
 * first, as it creates the sub-tree providers that the operators are given. The rest maps time and
 * reads the clip's motion and opacity settings.
 */
#include <atomic>

#include "KWBFoundation/HashValue.h"
#include "Tapewell/CountedObject.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/MutableCutlist.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Src/ClipNodeProducer.h"
#include "framesmith/Src/NodeHashing.h"
#include "yulmediatypes/OpenTime.h"

namespace QV {
namespace {

using yulmediatypes::TickTime;

// The clip cut off before operator `operatorIndex`: its input with the
// operators before that one. The clip owns it and outlives it.
class RenderableNodeClipSubTreeImpl final
    : public YW::CountedObject<IRenderableNodeProducerProvider, kIID_IRenderableNodeProducerProvider> {
 public:
  RenderableNodeClipSubTreeImpl(RenderableNodeClipImpl* clip, std::uint32_t operatorIndex)
      : mClip(clip), mOperatorIndex(operatorIndex) {}

  // The times come mapped already (from the clip producer's operators).
  std::int32_t CreateProducer(RenderableNodeProducerRef& out, const YW::TickTimeRange& times,
                              const RenderParams& params) override {
    out.Reset();
    // A clip without input gives success and an empty producer, so callers must test the producer
    // as well as the result.
    if (mClip == nullptr || mClip->Input() == nullptr) return 0;
    const YW::RenderableNodeRef clip(static_cast<YW::IRenderableNode*>(mClip));
    KWB::InterfaceRef<ClipNodeProducer> producer = ClipNodeProducer::Create();
    // The transform is left empty because the times are mapped already; passing the clip's own
    // would apply it twice.
    producer->Init(clip, {}, mClip->GetFrameRate(), mClip->GetNodeID(), mClip->GetFrameHoldFilters(),
                   mClip->GetFrameHoldTime());
    producer->SetInput(times, params, mClip->Input()->node, mClip->Input()->offset);
    std::vector<YW::RenderableNodeRef> operators = mClip->OperatorNodes();
    // Keeps the operators before this one. With three operators, index 1 keeps the first and index
    // 0 keeps none. The minimum stops resize from growing the list with null nodes.
    operators.resize(std::min<std::size_t>(operators.size(), mOperatorIndex));
    producer->SetOperators(times, params, operators, mClip->SubTreeProviders(), mOperatorIndex == 0);
    out = RenderableNodeProducerRef(producer.Get());
    return 0;
  }

 private:
  // A plain pointer, since the clip holds this object in mSubTreeProviders and a counted reference
  // back would keep both alive forever.
  RenderableNodeClipImpl* mClip;
  std::uint32_t mOperatorIndex;
};

// Without a transform the time passes through unchanged. The output starts out as the input time.
TickTime Mapped(const YW::TimeTransformRef& transform, TickTime time) {
  if (!transform) return time;
  TickTime out = time;
  transform->MapTime(&out, time, 0);
  return out;
}

// The keyframe is value-initialised and the call's result is not looked at.
template <class K>
K ReadAt(const JQ::EffectParameterRef& parameter, TickTime time) {
  K keyframe{};
  parameter->GetKeyframeAt(time, nullptr, keyframe);
  return keyframe;
}

}  // namespace

// Clearing first keeps the providers from doubling when Finalize is repeated after the base step
// threw and left the node mutable. Entry i belongs to operator i.
std::uint32_t RenderableNodeClipImpl::Finalize() {
  mSubTreeProviders.clear();
  for (std::uint32_t i = 0; i < GetOperatorNodeCount(); ++i)
    mSubTreeProviders.emplace_back(new RenderableNodeClipSubTreeImpl(this, i));
  return RenderableNodeCommonImpl::Finalize();
}

std::vector<YW::RenderableNodeRef> RenderableNodeClipImpl::OperatorNodes() const { return Operators(); }

// Reduces bits 0x04 and 0x08 to those that every operator has. An operator with flags 0x04 leaves
// 0x04, and a clip without operators keeps 0x0C.
std::uint32_t RenderableNodeClipImpl::GetOperatorFlags() const {
  std::uint32_t mask = 0x0C;
  for (const YW::RenderableNodeRef& op : OperatorNodes()) mask &= op->GetNodeFlags() | ~0x0Cu;
  return mask;
}

std::int32_t RenderableNodeClipImpl::CreateProducer(RenderableNodeProducerRef& producer,
                                                    const YW::TickTimeRange& nodeTimes,
                                                    const RenderParams& params) {
  producer.Reset();
  const NodeInput* input = Input();
  if (input == nullptr) return 0;
  const YW::RenderableNodeRef self(static_cast<YW::IRenderableNode*>(this));
  KWB::InterfaceRef<ClipNodeProducer> made = ClipNodeProducer::Create();
  made->Init(self, mTransform, mFrameRate, GetNodeID(), mFrameHoldFilters, mFrameHoldTime);
  // The operators work in mapped time, while the input receives the unmapped times along with the
  // transform given to Init.
  const YW::TickTimeRange mapped{Mapped(mTransform, nodeTimes.first), Mapped(mTransform, nodeTimes.second)};
  made->SetInput(nodeTimes, params, input->node, input->offset);
  made->SetOperators(mapped, params, OperatorNodes(), mSubTreeProviders, false);
  producer = RenderableNodeProducerRef(made.Get());
  return 0;
}

void RenderableNodeClipImpl::GetUniformRanges(TickTime start, TickTime end,
                                              std::vector<YW::TickTimeRange>& ranges) const {
  // Adding nothing means that no still range is known. Both bits must survive all operators, and a
  // changed speed rules the answer out because the offset alone no longer relates clip time to
  // input time.
  if (GetOperatorFlags() != 0x0C || mSpeedChanged) return;
  const NodeInput* input = Input();
  if (input == nullptr) return;
  auto provider =
      QueryAs<IRenderableNodeProducerProvider>(input->node.Get(), kIID_IRenderableNodeProducerProvider);
  if (!provider) return;
  std::vector<YW::TickTimeRange> own;
  // The input is asked in its own time and the answer is moved back. With offset 10, a request for
  // 50 to 90 asks for 40 to 80, and a range 45 to 60 comes back as 55 to 70.
  provider->GetUniformRanges(yulmediatypes::SaturatingSubtract(start, input->offset),
                             yulmediatypes::SaturatingSubtract(end, input->offset), own);
  StillRangeList::Shift(own, input->offset);
  ranges.insert(ranges.end(), own.begin(), own.end());
}

std::int32_t RenderableNodeClipImpl::GetIntrinsicParameters(const TickTime& time, IntrinsicParameters& out) {
  const TickTime offset = Inputs().empty() ? 0 : Inputs().front().offset;
  // The offset comes off before the transform is applied, the same order that PrefetchInput uses.
  TickTime e = Mapped(mTransform, yulmediatypes::SaturatingSubtract(time, offset));
  // The largest time value stands for no hold. Otherwise a hold that includes the filters pins the
  // parameters to one moment.
  if (mFrameHoldTime != std::numeric_limits<TickTime>::max() && mFrameHoldFilters) e = mFrameHoldTime;
  ReadIntrinsicParameters(mMotionParameters, mOpacityParameters, e, out);
  // A media input centred by an odd number of lines in an interlaced frame
  // has the picture moved back by one line.
  if (!Inputs().empty() &&
      QueryAs<YW::IRenderableNode>(Inputs().front().node.Get(), kCLSID_RenderableNodeClipImpl))
    if (const auto* media = dynamic_cast<const RenderableNodeMediaImpl*>(Inputs().front().node.Get()))
      out.shiftOneLine = media->GetFieldOrderShifted() ? 1 : 0;
  return 0;
}

// Parameters are found by position: a motion list needs seven entries and an opacity list two, or
// at() throws. An empty list keeps the defaults.
void RenderableNodeClipImpl::ReadIntrinsicParameters(const std::vector<JQ::EffectParameterRef>& motion,
                                                     const std::vector<JQ::EffectParameterRef>& opacity,
                                                     TickTime e, IntrinsicParameters& out) {
  MakeDefaultIntrinsicParameters(out);
  if (!motion.empty()) {
    const auto& m = motion;
    const auto position = ReadAt<YW::PointKeyframe>(m.at(0), e).value;
    out.positionX = static_cast<float>(position.x);
    // The vertical axis is flipped, so 0.25 becomes 0.75; the anchor below is treated alike.
    out.positionY = static_cast<float>(1.0 - position.y);
    float scale = ReadAt<YW::Keyframe<float>>(m.at(1), e).value;
    out.scaleY = static_cast<float>(scale / 100.0);
    // When parameter 3 is on, one scale serves both axes. When it is off, the width has its own in
    // parameter 2. With 50 and 80 stored, scaleX is 0.5 when on and 0.8 when off, while scaleY is
    // 0.5 in both cases.
    if (!ReadAt<YW::Keyframe<bool>>(m.at(3), e).value) scale = ReadAt<YW::Keyframe<float>>(m.at(2), e).value;
    out.scaleX = static_cast<float>(scale / 100.0);
    out.rotation = ReadAt<YW::Keyframe<float>>(m.at(4), e).value;
    const auto anchor = ReadAt<YW::PointKeyframe>(m.at(5), e).value;
    out.anchorX = static_cast<float>(anchor.x);
    out.anchorY = static_cast<float>(1.0 - anchor.y);
    out.filterAmount = static_cast<float>(ReadAt<YW::Keyframe<double>>(m.at(6), e).value);
  }
  if (!opacity.empty()) {
    // The mode is read first because it decides which field gets the percentage. At 50 percent,
    // normal mode sets opacity to 0.5 and blendOpacity to 1; other modes do the reverse.
    out.blendMode = static_cast<std::uint32_t>(ReadAt<YW::Keyframe<int>>(opacity.at(1), e).value);
    const float percent = ReadAt<YW::Keyframe<float>>(opacity.at(0), e).value;
    if (out.blendMode == kBlendMode_Normal) {
      out.blendOpacity = 1.0f;
      out.opacity = static_cast<float>(percent / 100.0);
    } else {
      out.blendOpacity = static_cast<float>(percent / 100.0);
      out.opacity = 1.0f;
    }
  }
}

// The result is empty when there is no input or the range doesn't fit. With five operators, first
// 3 and count 3 is refused because 3 exceeds 5 - 3.
void RenderableNodeClipImpl::GetProducerForOperatorsWithFixedInput(RenderableNodeProducerRef& out,
                                                                   std::uint32_t first, std::uint32_t count,
                                                                   const YW::VideoFrameRef& inputFrame,
                                                                   const YW::TickTimeRange& times,
                                                                   const RenderParams& params) {
  out.Reset();
  const NodeInput* input = Input();
  const std::uint32_t operators = GetOperatorNodeCount();
  // The range comes from plug-ins: first + count must not wrap past the
  // operators.
  if (input == nullptr || count > operators || first > operators - count) return;
  const std::vector<YW::RenderableNodeRef> all = OperatorNodes();
  // The run needs an ID of its own: it combines the input hash with the chosen operators in order,
  // so its frames aren't mistaken for those of the whole clip or of another run.
  KWB::HashValue run = SeedHash("GetProducerForOperatorsWithFixedInput");
  node_detail::MixHashGuid(run, GetInputHash());
  std::vector<YW::RenderableNodeRef> chosen(all.begin() + first, all.begin() + first + count);
  for (const YW::RenderableNodeRef& op : chosen) {
    MixHashBytes(run, "Operator::", 10);
    node_detail::MixHashGuid(run, op->GetNodeID());
  }
  const YW::RenderableNodeRef self(static_cast<YW::IRenderableNode*>(this));
  KWB::InterfaceRef<ClipNodeProducer> made = ClipNodeProducer::Create();
  made->Init(self, mTransform, mFrameRate, run.AsGuid(), mFrameHoldFilters, mFrameHoldTime);
  const YW::TickTimeRange mapped{Mapped(mTransform, times.first), Mapped(mTransform, times.second)};
  made->SetInput(times, params, input->node, input->offset);
  made->SetFixedInput(inputFrame);
  // Starts at the same operator as the chosen list, so that entry 0 of both lists belongs
  // together. The minimum keeps the iterator in bounds when there are fewer providers than
  // operators.
  const std::vector<KWB::InterfaceRef<IRenderableNodeProducerProvider>> subTrees(
      mSubTreeProviders.begin() + std::min<std::size_t>(first, mSubTreeProviders.size()),
      mSubTreeProviders.end());
  made->SetOperators(mapped, params, chosen, subTrees, false);
  out = RenderableNodeProducerRef(made.Get());
}

}  // namespace QV
