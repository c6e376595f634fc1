/*
 * Turns a timeline transition into a render node with two inputs and makes the producers that
 * blend them. Create reads the item's times and parameters, records them as node parameters, adds
 * the outgoing inputs with their offsets and finalizes the node. Later requests pass through
 * MakeProducer, either with the inputs rendered by the producer or with two frames supplied by the
 * caller. Blend settings for the whole node are borrowed from an input.
 */
#include <cstdio>
#include <string>

#include "Stackroot/SequenceModel.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/TransitionNodeProducer.h"
#include "yulcore/StringConversions.h"

namespace QV {

namespace {

// Gives an empty reference when the object is null, the query fails or the returned pointer is
// null, so optional interfaces need just one test.
template <class Face>
KWB::InterfaceRef<Face> Ask(const KWB::InterfaceRef<KWB::KWBUnknown>& object, const com::GUID& iid) {
  if (!object) return {};
  void* face = nullptr;
  if (object->QueryInterface(iid, &face) != 0 || face == nullptr) return {};
  KWB::InterfaceRef<Face> held(static_cast<Face*>(face));
  // QueryInterface already added a reference and held has taken its own, so the first is given
  // back. Releasing before held exists could destroy the object.
  static_cast<Face*>(face)->Release();
  return held;
}
// For interfaces the node cannot do without: it throws where Ask would return empty.
template <class Face>
KWB::InterfaceRef<Face> Need(const KWB::InterfaceRef<KWB::KWBUnknown>& object, const com::GUID& iid) {
  KWB::InterfaceRef<Face> face = Ask<Face>(object, iid);
  if (!face) throw KWB::NullInterfaceException();
  return face;
}

// 64 bytes are enough for a float in these formats: the largest takes 39 digits, a point, 12
// decimals and a sign, 53 characters plus the terminator.
std::string Printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}
// x and y with twelve decimals: "0.500000000000:0.250000000000".
std::string Pair(const float (&xy)[2]) { return Printed("%.12f", xy[0]) + ":" + Printed("%.12f", xy[1]); }
// Six significant digits in the shortest form: 1, 0.5.
std::string Short(float value) { return Printed("%g", value); }

// Writes the high half of each byte first, so the bytes 0x0A and 0xFF become "0aff". A count of
// zero gives an empty string.
std::string Hex(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

std::uint32_t DirectionBits(const std::vector<std::uint8_t>& direction) {
  std::uint32_t bits = 0;
  // Only values with exactly one bit set count. The list 1, 4, 6 gives 5: 6 has two bits and is
  // dropped, and a repeated 4 would change nothing.
  for (const std::uint8_t flag : direction)
    if (flag != 0 && (flag & (flag - 1)) == 0) bits |= flag;
  return bits;
}

// Subtracts without signed overflow, which is undefined in C++. A negative b can only overflow
// upwards, so the result sticks at INT64_MAX; a positive b can only overflow downwards, giving
// INT64_MIN + 1.
yulmediatypes::TickTime Difference(yulmediatypes::TickTime a, yulmediatypes::TickTime b) {
  yulmediatypes::TickTime out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? INT64_MAX : INT64_MIN + 1;
  return out;
}

}  // namespace

// The instance holder, the track item and the match name are required and throw when absent. The
// transition instance interface and the parameter source are optional.
void RenderableNodeTransitionImpl::SetUpFrom(const KWB::InterfaceRef<KWB::KWBUnknown>& item) {
  const auto holder = Need<JQ::ITransitionInstanceHolder>(item, JQ::kIID_ITransitionInstanceHolder);
  const auto times = Need<JQ::ITrackItem>(item, JQ::kIID_ITrackItem);
  const KWB::InterfaceRef<KWB::KWBUnknown> instance = holder->GetTransitionInstance();
  mTransitionInstance = Ask<JQ::ITransitionInstance>(instance, JQ::kIID_ITransitionInstance);
  const auto named = Need<JQ::ITransitionMatchName>(instance, JQ::kIID_ITransitionMatchName);
  mStart = times->GetStart();
  mEnd = times->GetEnd();
  const auto settings = Ask<JQ::ITransitionParametersSource>(item, JQ::kIID_ITransitionParametersSource);
  // Without a parameter source the member keeps the values it had, and those are still written out
  // below.
  if (settings) settings->GetTransitionParameters(mTransitionParameters);
  const JQ::TransitionParameters& p = mTransitionParameters;
  // Each value is stored as text, so number formats are part of the node's identity where hashed
  // is true; changing a format changes the stored text for the same transition.
  auto set = [this](const char* key, const std::string& text, bool hashed) {
    SetParameter(KWB::ImmutableString(key), text, hashed);
  };
  set("TransitionNode::TransitionMatchName", yulcore::utility::UTF16to8(named->GetMatchName()), true);
  set("TransitionNode::TransitionOpaqueData", Hex(p.opaqueData.Data(), p.opaqueData.Size()), true);
  set("TransitionNode::TransitionStartPosition", Pair(p.startPosition), true);
  set("TransitionNode::TransitionEndPosition", Pair(p.endPosition), true);
  set("TransitionNode::TransitionCenterPosition", Pair(p.centerPosition), true);
  set("TransitionNode::TransitionStartPercent", Short(p.startPercent), true);
  set("TransitionNode::TransitionEndPercent", Short(p.endPercent), true);
  set("TransitionNode::TransitionBorderWidth", Short(p.borderWidth), true);
  set("TransitionNode::TransitionBorderColor", "0x" + Hex(p.borderColor, 3), true);
  set("TransitionNode::TransitionSwitchSources", std::to_string(p.switchSources ? 1 : 0), true);
  set("TransitionNode::TransitionReverse", std::to_string(p.reverse ? 1 : 0), true);
  set("TransitionNode::TransitionDirection", std::to_string(DirectionBits(p.direction)), true);
  set("TransitionNode::TransitionAntiAliasQuality", std::to_string(p.antiAliasQuality), true);
  set("TransitionNode::TransitionDuration", std::to_string(Difference(mEnd, mStart)), true);
  // The runtime ID is stored with hashed false, unlike the values above, and only when there is an
  // instance to ask.
  if (mTransitionInstance)
    set("TransitionNode::RuntimeInstanceID", std::to_string(mTransitionInstance->GetRuntimeInstanceID()),
        false);
}

void RenderableNodeTransitionImpl::Create(YW::RenderableNodeRef& out,
                                          const KWB::InterfaceRef<KWB::KWBUnknown>& item,
                                          const YW::RenderableNodeRef& first,
                                          yulmediatypes::TickTime firstTime,
                                          const YW::RenderableNodeRef& second,
                                          yulmediatypes::TickTime secondTime) {
  // Cleared before anything can throw, so a failed setup leaves the caller with no node.
  out = {};
  auto node = MakeNode<RenderableNodeTransitionImpl>();
  node->SetUpFrom(item);
  const yulmediatypes::TickTime itemStart = Need<JQ::ITrackItem>(item, JQ::kIID_ITrackItem)->GetStart();
  // An offset is the input's time relative to the item's start: a time of 1500 with a start of
  // 1000 gives 500. Missing inputs and those flagged endless get 0.
  auto offset = [&](const YW::RenderableNodeRef& input, yulmediatypes::TickTime time) {
    if (!input || (input->GetNodeFlags() & YW::kNodeFlag_Endless) != 0) return yulmediatypes::TickTime{0};
    return Difference(time, itemStart);
  };
  // The order matters, because GetIntrinsicParameters walks the inputs from the front and stops at
  // the first one that offers the interface.
  node->AddInput(offset(first, firstTime), first);
  node->AddInput(offset(second, secondTime), second);
  // Finalizing comes after the parameters and both inputs are in place, and the node is handed out
  // only then.
  node->Finalize();
  out = YW::RenderableNodeRef(static_cast<YW::IRenderableNode*>(node.Get()));
}

void* RenderableNodeTransitionImpl::QueryMore(const com::GUID& iid) {
  if (iid == kClassID) return static_cast<YW::IRenderableNode*>(this);
  if (iid == kIID_IRenderableNodeIntrinsicParameterProvider)
    return static_cast<IRenderableNodeIntrinsicParameterProvider*>(this);
  return ProducingNodeImpl::QueryMore(iid);
}

// The two frame pointers are given together or are both null; only the first is tested before both
// are dereferenced.
std::int32_t RenderableNodeTransitionImpl::MakeProducer(RenderableNodeProducerRef& producer,
                                                        const YW::VideoFrameRef* first,
                                                        const YW::VideoFrameRef* second,
                                                        const YW::TickTimeRange& nodeTimes,
                                                        const RenderParams& params) {
  producer.Reset();
  KWB::InterfaceRef<TransitionNodeProducer> made = TransitionNodeProducer::Create();
  // A failed creation returns 0 with an empty producer, so callers must look at the producer and
  // not only at the result.
  if (!made) return 0;
  made->SetInputs(Inputs(), nodeTimes, params);
  // Frames are handed over only on the path from CreateProducerWithFrames; otherwise the producer
  // has just the inputs.
  if (first != nullptr) made->SetSuppliedFrames(*first, *second);
  made->SetTransition(mTransitionInstance, mTransitionParameters, mStart, mEnd);
  made->SetNodeID(GetNodeID());
  producer = RenderableNodeProducerRef(made.Get());
  return 0;
}

std::int32_t RenderableNodeTransitionImpl::CreateProducer(RenderableNodeProducerRef& producer,
                                                          const YW::TickTimeRange& nodeTimes,
                                                          const RenderParams& params) {
  return MakeProducer(producer, nullptr, nullptr, nodeTimes, params);
}

std::int32_t RenderableNodeTransitionImpl::CreateProducerWithFrames(RenderableNodeProducerRef& producer,
                                                                    const YW::VideoFrameRef& first,
                                                                    const YW::VideoFrameRef& second,
                                                                    const YW::TickTimeRange& nodeTimes,
                                                                    const RenderParams& params) {
  return MakeProducer(producer, &first, &second, nodeTimes, params);
}

std::int32_t RenderableNodeTransitionImpl::GetIntrinsicParameters(const yulmediatypes::TickTime& t,
                                                                  IntrinsicParameters& out) {
  // Defaults go in first, so position, scale and whatever else the structure holds stay neutral;
  // only the blend mode and opacity are taken from an input.
  MakeDefaultIntrinsicParameters(out);
  for (const NodeInput& input : Inputs()) {
    if (!input.node) continue;
    void* face = nullptr;
    input.node->QueryInterface(kIID_IRenderableNodeIntrinsicParameterProvider, &face);
    if (face == nullptr) continue;
    KWB::InterfaceRef<IRenderableNodeIntrinsicParameterProvider> provider(
        static_cast<IRenderableNodeIntrinsicParameterProvider*>(face));
    static_cast<IRenderableNodeIntrinsicParameterProvider*>(face)->Release();
    IntrinsicParameters scratch;
    // The input is asked at t minus its offset, into a scratch structure, so a failed call cannot
    // leave partial values in out.
    if (provider->GetIntrinsicParameters(Difference(t, input.offset), scratch) >= 0) {
      out.blendMode = scratch.blendMode;
      out.blendOpacity = scratch.blendOpacity;
    }
    // Stops at the first input with the interface, even if its call failed; the defaults then
    // remain.
    break;
  }
  return 0;
}

}  // namespace QV
