/*
 * Turns a video effect instance into a render node. SetEffect stores the instance and its
 * parameters and also writes them as text parameters on the node; CreateEffectNode runs it before
 * Finalize. ComputeNodeFlags derives from that state whether the result varies with time and
 * whether layer inputs were recorded. CreateOperator copies the state into an EffectNodeOperator,
 * which converts an input frame to a format the effect can process and runs the effect on it. The
 * flags come back in the operator's hash, where they decide whether the request times count.
 */
#include <atomic>
#include <sstream>

#include "KWBFoundation/HashValue.h"
#include "Stackroot/SequenceModel.h"
#include "Tapewell/CountedObject.h"
#include "Tapewell/RenderableCutlistProvider.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Src/NodeHashing.h"

namespace QV {
namespace {

using node_detail::MixHashDouble;
using node_detail::MixHashGuid;
using node_detail::MixHashRequestShape;
using node_detail::MixHashWide;
using node_detail::MixHashWord;
using yulmediatypes::TickTime;

// Each use defines an accessor around a function-local static, so the key is built on first call
// and does not depend on the initialisation order of other static objects.
#define EFFECT_KEY(function, text)               \
  const KWB::ImmutableString& function() {       \
    static const KWB::ImmutableString key(text); \
    return key;                                  \
  }
EFFECT_KEY(EffectDurationKey, "EffectNode::EffectDuration")
EFFECT_KEY(FilterOpaqueDataKey, "EffectNode::FilterOpaqueData")
EFFECT_KEY(FilterParamsKey, "EffectNode::FilterParams")
EFFECT_KEY(RuntimeInstanceIDKey, "EffectNode::RuntimeInstanceID")
EFFECT_KEY(LayerInputHashesKey, "EffectNode::LayerInputHashes")
#undef EFFECT_KEY

// A value in the parameter text: line feeds separate the values, so a
// value's own line feeds (and the backslash that escapes them) are escaped;
// otherwise "a\nb", "c" and "a", "b\nc" would read alike.
void AppendEscaped(std::string& text, const std::string& value) {
  // The backslash must be escaped too: a line feed becomes backslash and n, so a value that
  // already holds those two characters has to become two backslashes and n to stay distinct.
  for (char c : value) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '\n') {
      text += "\\n";
    } else {
      text.push_back(c);
    }
  }
}

std::uint32_t LayerTrackAtZero(const JQ::EffectParameterRef& parameter) {
  YW::Keyframe<unsigned int> keyframe;
  // Preset to the value that means no track, because the result of GetKeyframeAt is not checked;
  // if it writes nothing, the layer reads as unset. Only the value at time 0 is consulted.
  keyframe.value = 0xFFFFFFFFu;
  parameter->GetKeyframeAt(0, nullptr, keyframe);
  return keyframe.value;
}

com::GUID TrackCutlistHash(const KWB::InterfaceRef<KWB::KWBUnknown>& sequence, std::uint32_t trackID) {
  auto tracks = RequireAs<JQ::ITrackList>(sequence.Get(), JQ::kIID_ITrackList);
  // The first track whose index matches decides the answer. A matching track without a provider or
  // cutlist gives the zero GUID, the same as when no track matches.
  for (const JQ::UnknownRef& object : tracks->GetTracks()) {
    auto track = QueryAs<JQ::ITrack>(object.Get(), JQ::kIID_ITrack);
    if (!track || track->GetTrackIndex() != trackID) continue;
    auto provider =
        QueryAs<YW::IRenderableCutlistProvider>(object.Get(), YW::kIID_IRenderableCutlistProvider);
    YW::RenderableCutlistRef cutlist;
    if (provider) provider->GetCutlist(cutlist, true);
    return cutlist ? cutlist->GetHash() : com::GUID{};
  }
  return {};
}

// Runs the effect instance over a frame for one request.
class EffectNodeOperator final
    : public YW::CountedObject<IRenderableNodeOperator, kIID_IRenderableNodeOperator> {
 public:
  // Has to run before Apply, which throws while the instance is null. The parameter list is
  // copied, but its references still point to the same parameter objects the node holds.
  void Initialize(const JQ::VideoEffectInstanceRef& inst, const yulmediatypes::FrameRate& rate,
                  TickTime begin, TickTime length, const std::vector<JQ::EffectParameterRef>& list,
                  const JQ::EffectRenderInfo& render, const com::GUID& id, std::uint32_t flags) {
    instance = inst;
    itemRate = rate;
    start = begin;
    duration = length;
    parameters = list;
    info = render;
    nodeID = id;
    nodeFlags = flags;
  }

  std::int32_t Apply(const YW::TickTimeRange& localTimes, const YW::TickTimeRange& outerTimes,
                     const RenderParams& params, const yulmediatypes::FrameRate& /*itemRate*/,
                     const YW::VideoFrameRef& input, const SubTreeRenderRef& layer,
                     YW::VideoFrameRef& output) override {
    std::vector<yulmediatypes::PixelFormat> formats;
    if (!instance) throw KWB::NullInterfaceException();
    instance->GetProcessablePixelFormats(formats);
    // The working format is settled from the request, the input and what the effect can process,
    // so it may differ from params.pixelFormat.
    const yulmediatypes::PixelFormat format =
        SelectOutputPixelFormat(params.pixelFormat, input->GetPixelFormat(), formats, params.quality);
    // A copy of the request carries the chosen format, so that both conforming and conversion aim
    // at it rather than at the format originally asked for.
    RenderParams conform = params;
    conform.pixelFormat = format;
    const YW::VideoFrameRef conformed =
        ConvertFramePixelFormat(conform, ConformFrame(input, conform), format, {});
    const JQ::EffectRenderInfo copy = info;
    // The pair may run backwards, with first later than second, so the smaller time is taken as
    // the moment to render.
    const TickTime localEarlier = std::min(localTimes.first, localTimes.second);
    // Measured from the item's start: with start 100 and times 150 to 160, local is 50. It and the
    // duration are then turned into frame counts at the stored item rate, not the rate passed to
    // Apply.
    const TickTime local = localEarlier - start;
    return instance->RenderEffect(localEarlier, std::min(outerTimes.first, outerTimes.second), outerTimes,
                                  yulmediatypes::ToFrame64(local, itemRate),
                                  yulmediatypes::ToFrame64(duration, itemRate), conformed, {},
                                  KWB::InterfaceRef<KWB::KWBUnknown>(layer.Get()), copy, parameters, output);
  }

  com::GUID GetOperatorHash(const YW::TickTimeRange& times, const RenderParams& params) override {
    KWB::HashValue hash = SeedHash("EffectNodeOperator");
    // Bit 8 marks a result that does not vary with time. Leaving the times out then gives requests
    // at different moments the same hash; for other nodes each moment needs its own.
    if ((nodeFlags & 8u) == 0) {
      MixHashWide(hash, static_cast<std::uint64_t>(times.first));
      MixHashWide(hash, static_cast<std::uint64_t>(times.second));
    }
    MixHashGuid(hash, nodeID);
    MixHashRequestShape(hash, params);
    return hash.AsGuid();
  }

 private:
  JQ::VideoEffectInstanceRef instance;
  std::vector<JQ::EffectParameterRef> parameters;
  JQ::EffectRenderInfo info;
  com::GUID nodeID;
  std::uint32_t nodeFlags = 0;
  yulmediatypes::FrameRate itemRate = yulmediatypes::kFrameRate_Zero;
  TickTime start = 0;
  TickTime duration = 0;
};

}  // namespace

// These two names are compared in CreateOperator, which makes no operator for either effect;
// SetEffect also tests for Motion to leave out its opaque data.
const KWB::ImmutableString& MatchnameOpacity() {
  static const KWB::ImmutableString name("LW.VSTL Opacity");
  return name;
}
const KWB::ImmutableString& MatchnameMotion() {
  static const KWB::ImmutableString name("LW.VSTL Motion");
  return name;
}

// Describes the layer parameters in list order, one entry each, closed by a semicolon. With
// ownTrack 2, an unset layer followed by one pointing at track 2 gives "Not Set;Self;". Another
// track contributes the hash of its cutlist, so a change there shows up in this text. The result
// is empty without a sequence or without layer parameters.
std::string BuildLayerInputHashes(const std::vector<JQ::EffectParameterRef>& parameters,
                                  const KWB::InterfaceRef<KWB::KWBUnknown>& sequence,
                                  std::uint32_t ownTrack) {
  std::string text;
  if (!sequence) return text;
  for (const JQ::EffectParameterRef& parameter : parameters) {
    if (parameter->GetParameterKind() != YW::kParameterKind_Layer) continue;
    const std::uint32_t track = LayerTrackAtZero(parameter);
    if (track == 0xFFFFFFFFu) {
      text += "Not Set";
    } else if (track == ownTrack) {
      text += "Self";
    } else {
      text += TrackCutlistHash(sequence, track).ToString();
    }
    text += ";";
  }
  return text;
}

std::uint32_t RenderableNodeEffectImpl::ComputeNodeFlags() const {
  // Without an instance the stored still setting decides alone: 0x4C when still, 0x44 otherwise.
  if (!mInstance) return (mStill ? 0x0Cu : 0x04u) | 0x40u;
  bool timeVarying = mInstance->DependsOnTime();
  for (const JQ::EffectParameterRef& parameter : mEffectParameters) {
    if (timeVarying) break;
    if (parameter->IsTimeVarying()) timeVarying = true;
    // A layer parameter may hold one constant track number while that track's picture changes, so
    // a layer that is set counts as time varying even if the parameter itself is not.
    if (parameter->GetParameterKind() == YW::kParameterKind_Layer &&
        LayerTrackAtZero(parameter) != 0xFFFFFFFFu)
      timeVarying = true;
  }
  std::string layers;
  // Tests whether SetEffect stored the layer text, so the flags are meaningful only after it has
  // run. Unset layers count as well: a constant effect with one unset layer and a sequence gives
  // 0x0C, and without the sequence 0x4C.
  const bool hasLayers = GetParameter(LayerInputHashesKey(), layers) >= 0;
  return (timeVarying ? 0x04u : 0x0Cu) | (hasLayers ? 0u : 0x40u);
}

void RenderableNodeEffectImpl::SetEffect(const JQ::VideoEffectInstanceRef& instance,
                                         const std::vector<JQ::EffectParameterRef>& parameters,
                                         const yulmediatypes::FrameRate& itemRate, const TickTime& start,
                                         const TickTime& duration,
                                         const KWB::InterfaceRef<KWB::KWBUnknown>& sequence,
                                         std::uint32_t ownTrack) {
  // Checked before any member changes, so a null instance leaves the node as it was.
  if (!instance) throw KWB::NullInterfaceException();
  mInstance = instance;
  mEffectParameters = parameters;
  for (const JQ::EffectParameterRef& parameter : parameters)
    AddKeyframedParameter(YW::KeyframedParameterRef(parameter.Get()));
  mItemRate = itemRate;
  mStart = start;
  mDuration = duration;
  const KWB::ImmutableString matchName = instance->GetMatchName();
  SetParameter(FilterMatchName(), matchName.str(), true);
  // The duration is recorded only for effects that depend on time; for others, a change of length
  // leaves the node's parameters the same.
  if (instance->DependsOnTime()) SetParameter(EffectDurationKey(), std::to_string(duration), true);
  if (!instance->OmitsOpaqueData() && !(matchName == MatchnameMotion())) {
    YW::BinaryData opaque;
    // If the data cannot be read, the key is simply absent and the effect is still set up.
    if (instance->GetOpaqueData(opaque) >= 0)
      SetParameter(FilterOpaqueDataKey(), JQ::EncodeBinaryDataToUTF8String(opaque), true);
  }
  // The count comes first and each value ends in a line feed, so values x and y give "2", "x" and
  // "y" on three lines. An empty list still stores a 0.
  std::string texts = std::to_string(parameters.size()) + "\n";
  for (const JQ::EffectParameterRef& parameter : parameters) {
    AppendEscaped(texts, parameter->GetValueText());
    texts += "\n";
  }
  SetParameter(FilterParamsKey(), texts, true);
  SetParameter(RuntimeInstanceIDKey(), std::to_string(instance->GetRuntimeInstanceID()), false);
  const std::string layers = BuildLayerInputHashes(parameters, sequence, ownTrack);
  // The key is left out when there is no text, because ComputeNodeFlags takes its mere presence as
  // a sign of layer inputs.
  if (!layers.empty()) SetParameter(LayerInputHashesKey(), layers, true);
}

std::int32_t RenderableNodeEffectImpl::CreateOperator(RenderableNodeOperatorRef& op, const YW::TickTimeRange&,
                                                      const RenderParams& params) {
  op.Reset();
  // Returning 0 with an empty op means success with nothing to run, so callers must check op
  // itself. The same holds for the two names below.
  if (!mInstance) return 0;
  const KWB::ImmutableString matchName = mInstance->GetMatchName();
  if (matchName == MatchnameOpacity() || matchName == MatchnameMotion()) return 0;
  JQ::EffectRenderInfo info;
  info.right = params.width;
  info.bottom = params.height;
  info.fieldType = params.fieldType;
  info.quality = static_cast<std::uint32_t>(params.quality);
  info.pixelAspect = params.pixelAspectRatio;
  info.flag = false;
  // One factor has to serve both directions, and the smaller is used: scales of 0.5 and 0.25 give
  // 0.25.
  info.scale = static_cast<float>(std::min(params.horizontalScale(), params.verticalScale()));
  info.time = std::min(params.frameStart, params.frameEnd);
  info.secondTime = 0;
  KWB::InterfaceRef<EffectNodeOperator> made(new EffectNodeOperator());
  // The node's ID and flags are copied at this point and feed GetOperatorHash, so the node must be
  // complete before operators are created.
  made->Initialize(mInstance, mItemRate, mStart, mDuration, mEffectParameters, info, GetNodeID(),
                   GetNodeFlags());
  op = RenderableNodeOperatorRef(made.Get());
  return 0;
}

void CreateEffectNode(YW::RenderableNodeRef& out, const JQ::VideoEffectInstanceRef& instance,
                      const std::vector<JQ::EffectParameterRef>& parameters,
                      const yulmediatypes::FrameRate& itemRate, const TickTime& start,
                      const TickTime& duration, const KWB::InterfaceRef<KWB::KWBUnknown>& sequence,
                      std::uint32_t ownTrack) {
  auto node = MakeNode<RenderableNodeEffectImpl>();
  // The effect's parameters must be on the node before Finalize, so these two calls cannot change
  // places.
  node->SetEffect(instance, parameters, itemRate, start, duration, sequence, ownTrack);
  node->Finalize();
  out = YW::RenderableNodeRef(node.Get());
}

}  // namespace QV
