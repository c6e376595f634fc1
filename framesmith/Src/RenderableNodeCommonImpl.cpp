/*
 * Implements what the render graph nodes share, along with the small rules by which the node types
 * differ. A node is built with parameters, inputs and operators, then Finalize hashes these into
 * its ID, computes its flags and freezes it. The ID and flags can be read only afterwards, so a
 * graph has to be finalized from its leaves upwards. Prefetch walks the other way, handing times
 * down to the inputs after moving them into the time of each one. Subclasses take part through
 * their type name, flag computation and QueryMore.
 */
#include "framesmith/Inc/RenderableNodeCommonImpl.h"

#include <array>
#include <string>

#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/NodeParameters.h"
#include "yulcore/Contract.h"
#include "yulmediatypes/OpenTime.h"

namespace QV {
namespace {

constexpr const char* kCommonSource = "RenderableNodeCommonImpl";
constexpr const char* kCompositorSource = "RenderableNodeCompositorImpl";

// The guards name the expression and the line callers have always seen.
void RequireMutable(bool isMutable, int line) {
  if (!isMutable) yulcore::debug::ThrowInputContractViolation("mMutable", kCommonSource, line);
}
void RequireFrozen(bool isMutable, const char* source, int line) {
  if (isMutable) yulcore::debug::ThrowInputContractViolation("!mMutable", source, line);
}

// The length isn't mixed in; the tags such as "Input::" mark where the next part begins.
void MixText(KWB::HashValue& hash, std::string_view text) {
  MixHashBytes(hash, text.data(), static_cast<std::uint32_t>(text.size()));
}
void MixGuid(KWB::HashValue& hash, const com::GUID& guid) {
  const std::array<std::uint8_t, 16> bytes = guid.ToBytes();
  MixHashBytes(hash, bytes.data(), 16);
}
// Writes the bytes from low to high whatever the machine's own order, so IDs agree between
// machines.
void MixTime(KWB::HashValue& hash, yulmediatypes::TickTime time) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(time) >> (8 * i));
  MixHashBytes(hash, bytes, 8);
}

}  // namespace

std::int32_t RenderableNodeCommonImpl::AddRef() { return ++references_; }

std::int32_t RenderableNodeCommonImpl::Release() {
  // The local copy is needed because the member no longer exists after the delete.
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t RenderableNodeCommonImpl::QueryInterface(const com::GUID& iid, void** object) {
  void* answer = nullptr;
  if (iid == YW::kIID_IRenderableNode || iid == KWB::kIID_KWBUnknown) {
    answer = static_cast<YW::IRenderableNode*>(this);
  } else if (iid == kIID_IRenderableNodePrefetchProvider) {
    answer = static_cast<IRenderableNodePrefetchProvider*>(this);
  } else {
    // Subclasses add their interfaces here. They return a bare pointer, and the AddRef below
    // counts the reference for them.
    answer = QueryMore(iid);
  }
  *object = answer;
  if (answer == nullptr) return KWB::kResult_NoInterface;
  AddRef();
  return 0;
}

// Throws while the node is mutable, because the hash is set only by Finalize.
com::GUID RenderableNodeCommonImpl::GetNodeID() const {
  RequireFrozen(mMutable, kCommonSource, 277);
  return mNodeHash;
}

std::uint32_t RenderableNodeCommonImpl::GetNodeFlags() const {
  RequireFrozen(mMutable, kCommonSource, 283);
  return mNodeFlags;
}

std::int32_t RenderableNodeCommonImpl::GetParameters(YW::NodeParameterMap& parameters) const {
  // The test skips a pointless copy when the caller passes the node's own map.
  if (&parameters != &mParameters) parameters = mParameters;
  // insert never replaces an existing entry, so a hashed parameter wins over an unhashed one of
  // the same name, just as in GetParameter.
  for (const auto& entry : mUnhashedParameters) parameters.insert(entry);
  return 0;
}

std::int32_t RenderableNodeCommonImpl::GetParameter(const KWB::ImmutableString& name,
                                                    std::string& value) const {
  auto found = mParameters.find(name);
  if (found == mParameters.end()) {
    found = mUnhashedParameters.find(name);
    if (found == mUnhashedParameters.end()) return kResult_NotFound;
  }
  value = found->second;
  return 0;
}

std::int32_t RenderableNodeCommonImpl::GetInput(std::uint32_t index, yulmediatypes::TickTime& offset,
                                                YW::RenderableNodeRef& node) const {
  RequireFrozen(mMutable, kCommonSource, 245);
  if (index >= mInputs.size()) return kResult_NotFound;
  node = mInputs[index].node;
  offset = mInputs[index].offset;
  return 0;
}

std::int32_t RenderableNodeCommonImpl::GetOperatorNode(std::uint32_t index,
                                                       YW::RenderableNodeRef& node) const {
  RequireFrozen(mMutable, kCommonSource, 265);
  if (index >= mOperators.size()) return kResult_NotFound;
  node = mOperators[index];
  return 0;
}

// Keeps two nodes of different types apart even when their contents are equal. A disabled wrapper
// relies on this to differ from other nodes with the same single input.
void RenderableNodeCommonImpl::MixNodeTypeHash(KWB::HashValue& hash) const {
  MixText(hash, "NodeType::");
  MixText(hash, GetNodeType().str());
}

// The inputs and operators must be finalized already, since their IDs are read here, and a second
// call throws.
std::uint32_t RenderableNodeCommonImpl::Finalize() {
  RequireMutable(mMutable, 289);
  KWB::HashValue hash = SeedHash("QV::RenderableNodeCommonImpl");
  for (const auto& [name, value] : mParameters) {
    MixText(hash, "PropertyName::");
    MixText(hash, name.str());
    MixText(hash, "PropertyValue::");
    MixText(hash, value);
  }
  for (const NodeInput& input : mInputs) {
    MixText(hash, "Input::");
    MixTime(hash, input.offset);
    // An input without a node still adds its tag and offset, so it changes the ID.
    if (input.node) MixGuid(hash, input.node->GetNodeID());
  }
  MixNodeTypeHash(hash);
  // Taken before the operators are mixed in, so clips that differ only in their operators share
  // this hash. Fixed-input runs build their ID on it.
  const com::GUID inputHash = hash.AsGuid();
  for (const YW::RenderableNodeRef& op : mOperators) {
    MixText(hash, "Operator::");
    MixGuid(hash, op->GetNodeID());
  }
  // Nothing changes until every step that may throw is done: a failed
  // Finalize leaves the node mutable.
  const std::uint32_t flags = ComputeNodeFlags();
  // Plain assignments from here on; clearing the flag last opens the getters once the values are
  // in place.
  mInputHash = inputHash;
  mNodeHash = hash.AsGuid();
  mNodeFlags = flags;
  mMutable = false;
  return flags;
}

YW::RenderableNodeRef& RenderableNodeCommonImpl::GetSelfReference(YW::RenderableNodeRef& self) {
  self = YW::RenderableNodeRef(this);
  return self;
}

void RenderableNodeCommonImpl::PrefetchInput(const NodeInput& input, const YW::TimeTransformRef& transform,
                                             const YW::TickTimeRange& times, const RenderParams& params,
                                             PrefetcherList& prefetchers) {
  // An input that has no node, or whose node doesn't support prefetching, is skipped without an
  // error, since prefetching is optional.
  if (!input.node) return;
  void* face = nullptr;
  if (input.node->QueryInterface(kIID_IRenderableNodePrefetchProvider, &face) < 0 || face == nullptr) return;
  auto child = KWB::InterfaceRef<IRenderableNodePrefetchProvider>::Adopt(
      static_cast<IRenderableNodePrefetchProvider*>(face));
  // The offset comes off first and the transform follows. Time 50 with offset 20 gives 30, and a
  // transform that doubles time then gives 60.
  YW::TickTimeRange childTimes{yulmediatypes::SaturatingSubtract(times.first, input.offset),
                               yulmediatypes::SaturatingSubtract(times.second, input.offset)};
  if (transform) {
    yulmediatypes::TickTime mapped = childTimes.first;
    transform->MapTime(&mapped, childTimes.first, 0);
    childTimes.first = mapped;
    mapped = childTimes.second;
    transform->MapTime(&mapped, childTimes.second, 0);
    childTimes.second = mapped;
  }
  child->Prefetch(childTimes, params, prefetchers);
}

// The inputs are queued before the node's own media, and only the result of the latter is
// returned.
std::int32_t RenderableNodeCommonImpl::Prefetch(const YW::TickTimeRange& times, const RenderParams& params,
                                                PrefetcherList& prefetchers) {
  RequireFrozen(mMutable, kCommonSource, 310);
  const YW::TimeTransformRef transform = GetTimeTransform();
  for (const NodeInput& input : mInputs) PrefetchInput(input, transform, times, params, prefetchers);
  return PrefetchOwnMedia(times, params, prefetchers);
}

// A hook for nodes with media of their own; by default there is nothing to fetch.
std::int32_t RenderableNodeCommonImpl::PrefetchOwnMedia(const YW::TickTimeRange&, const RenderParams&,
                                                        PrefetcherList&) {
  return 0;
}

// An unhashed parameter can be read back but doesn't affect the ID, so nodes that differ only
// there count as the same.
void RenderableNodeCommonImpl::SetParameter(const KWB::ImmutableString& name, std::string_view value,
                                            bool hashed) {
  RequireMutable(mMutable, 163);
  YW::NodeParameterMap& map = hashed ? mParameters : mUnhashedParameters;
  // An empty value removes the entry, so a stored parameter is never set to an empty string this
  // way.
  if (value.empty()) {
    map.erase(name);
    return;
  }
  // emplace keeps a value that is already there: setting "1" and then "2" leaves "1". To change a
  // value, erase it first by setting it empty.
  map.emplace(name, std::string(value));
}

// The order of the calls matters, since Finalize mixes the inputs in list order.
void RenderableNodeCommonImpl::AddInput(yulmediatypes::TickTime offset, const YW::RenderableNodeRef& node) {
  RequireMutable(mMutable, 196);
  mInputs.push_back({node, offset});
}

// The operator must not be null; unlike inputs, operators are used without a check in Finalize.
void RenderableNodeCommonImpl::AddOperator(const YW::RenderableNodeRef& op) {
  RequireMutable(mMutable, 202);
  mOperators.push_back(op);
}

// Success with an empty producer means that the node has nothing to render itself, so callers must
// test the producer too.
std::int32_t ProducingNodeImpl::CreateProducer(RenderableNodeProducerRef& producer, const YW::TickTimeRange&,
                                               const RenderParams&) {
  producer.Reset();
  return 0;
}

void* ProducingNodeImpl::QueryMore(const com::GUID& iid) {
  if (iid == kIID_IRenderableNodeProducerProvider) return static_cast<IRenderableNodeProducerProvider*>(this);
  return nullptr;
}

void RenderableNodeCompositorImpl::Create(KWB::InterfaceRef<RenderableNodeCompositorImpl>& out) {
  out = KWB::InterfaceRef<RenderableNodeCompositorImpl>(new RenderableNodeCompositorImpl());
}

KWB::ImmutableString RenderableNodeCompositorImpl::GetNodeType() const {
  static const KWB::ImmutableString name("RenderableNodeCompositorImpl");
  return name;
}

std::uint32_t RenderableNodeCompositorImpl::ComputeNodeFlags() const {
  // Keeps the flags that all inputs share, out of 0x04, 0x08, 0x10 and 0x40. An input with 0x0C
  // reduces 0x5C to 0x0C, and without inputs the full 0x5C remains.
  std::uint32_t flags = 0x5C;
  for (const NodeInput& input : Inputs()) flags &= input.node->GetNodeFlags();
  return flags;
}

std::int32_t RenderableNodeCompositorImpl::Prefetch(const YW::TickTimeRange& times,
                                                    const RenderParams& params, PrefetcherList& prefetchers) {
  RequireFrozen(IsMutable(), kCompositorSource, 78);
  // The largest index value stands for no limit, and without track indices there is nothing to
  // filter by; both cases take the common path.
  if (mTrackIndices.empty() || params.maxTrackIndex == 0xFFFFFFFFu)
    return RenderableNodeCommonImpl::Prefetch(times, params, prefetchers);
  // The two lists are matched by position. Mixing AddInput with AddTrackInput on one compositor
  // would break this, so the mismatch is caught before indexing.
  if (Inputs().size() != mTrackIndices.size())
    yulcore::debug::ThrowInputContractViolation("mInputs.size() == mTrackIndices.size()", kCompositorSource,
                                                85);
  const YW::TimeTransformRef transform = GetTimeTransform();
  for (std::size_t i = 0; i < Inputs().size(); ++i) {
    // The limit is inclusive: with tracks 0, 1 and 2 and a limit of 1, the third input is skipped.
    if (mTrackIndices[i] > params.maxTrackIndex) continue;
    PrefetchInput(Inputs()[i], transform, times, params, prefetchers);
  }
  return PrefetchOwnMedia(times, params, prefetchers);
}

void RenderableNodeCompositorImpl::AddTrackInput(yulmediatypes::TickTime offset,
                                                 const YW::RenderableNodeRef& node,
                                                 std::uint32_t trackIndex) {
  // Goes first because it throws on a frozen node, which leaves the index list unchanged.
  AddInput(offset, node);
  mTrackIndices.push_back(trackIndex);
}

KWB::ImmutableString RenderableNodeDisabledImpl::GetNodeType() const {
  static const KWB::ImmutableString name("RenderableNodeDisabledImpl");
  return name;
}

std::uint32_t RenderableNodeDisabledImpl::ComputeNodeFlags() const {
  // A wrapper around nothing has no flags; otherwise it reports those of the node it wraps.
  if (Inputs().empty()) return 0;
  return Inputs().front().node->GetNodeFlags();
}

// The wrapped node must be finalized already, as its ID and flags are read at once. The wrapper
// comes back frozen.
void CreateDisabledNode(YW::RenderableNodeRef& out, const YW::RenderableNodeRef& node) {
  KWB::InterfaceRef<RenderableNodeDisabledImpl> disabled(new RenderableNodeDisabledImpl());
  disabled->AddInput(yulmediatypes::kTime_Zero, node);
  disabled->Finalize();
  out = YW::RenderableNodeRef(disabled.Get());
}

KWB::ImmutableString RenderableNodeClipImpl::GetNodeType() const {
  static const KWB::ImmutableString name("RenderableNodeClipImpl");
  return name;
}

// Starts from the flags of the first input, or none, and only takes flags away.
std::uint32_t RenderableNodeClipImpl::ComputeNodeFlags() const {
  std::uint32_t flags = 0;
  if (!Inputs().empty() && Inputs().front().node) flags = Inputs().front().node->GetNodeFlags();
  if (mUnbounded || mTimeVariant) flags &= ~YW::kNodeFlag_SourceBound;
  constexpr std::uint32_t kKeptByCapability = 0x04 | 0x08 | 0x40;
  // Of these three bits, those missing from mCapabilities are cleared, and bits outside the group
  // are left alone. Capabilities of 0x04 clear 0x48, so 0x5C becomes 0x14.
  flags &= ~(kKeptByCapability & ~mCapabilities);
  // An operator may change the alpha, so an opaque input no longer proves an opaque result.
  if (GetOperatorNodeCount() > 0) flags &= ~YW::kNodeFlag_Opaque;
  return flags;
}

void* RenderableNodeClipImpl::QueryMore(const com::GUID& iid) {
  if (iid == kIID_IRenderableKeyframeOwner) return static_cast<IRenderableKeyframeOwner*>(this);
  if (iid == kIID_IRenderableTimeTransformOwner) return static_cast<IRenderableTimeTransformOwner*>(this);
  if (iid == kIID_IRenderableNodeIntrinsicParameterProvider)
    return static_cast<IRenderableNodeIntrinsicParameterProvider*>(this);
  // Answering to the class ID lets callers test whether a node is a clip, as
  // GetIntrinsicParameters does with its input.
  if (iid == kCLSID_RenderableNodeClipImpl) return static_cast<YW::IRenderableNode*>(this);
  return ProducingNodeImpl::QueryMore(iid);
}

const KWB::ImmutableString& RenderableNodeEffectImpl::FilterMatchName() {
  static const KWB::ImmutableString name("EffectNode::FilterMatchName");
  return name;
}

const KWB::ImmutableString& TrackMatteMatchName() {
  static const KWB::ImmutableString name("LW.VSTL Legacy Key Track Matte");
  return name;
}

RenderableNodeEffectImpl::RenderableNodeEffectImpl(std::string_view matchName, bool still) : mStill(still) {
  // The match name is hashed, so effects with different names get different IDs.
  SetParameter(FilterMatchName(), matchName, true);
}

// Replaces the common version and doesn't consult QueryMore. It doesn't offer the prefetch
// interface either, so PrefetchInput passes over an effect node.
std::int32_t RenderableNodeEffectImpl::QueryInterface(const com::GUID& iid, void** object) {
  void* answer = nullptr;
  if (iid == YW::kIID_IRenderableNode || iid == KWB::kIID_KWBUnknown) {
    answer = static_cast<YW::IRenderableNode*>(this);
  } else if (iid == kIID_IRenderableKeyframeOwner) {
    answer = static_cast<IRenderableKeyframeOwner*>(this);
  } else if (iid == kIID_IRenderableNodeOperatorProvider) {
    answer = static_cast<IRenderableNodeOperatorProvider*>(this);
  }
  *object = answer;
  if (answer == nullptr) return KWB::kResult_NoInterface;
  AddRef();
  return 0;
}

KWB::ImmutableString RenderableNodeEffectImpl::GetNodeType() const {
  static const KWB::ImmutableString name("RenderableNodeEffectImpl");
  return name;
}

KWB::ImmutableString RenderableNodeTransitionImpl::GetNodeType() const {
  static const KWB::ImmutableString name("RenderableNodeTransitionImpl");
  return name;
}

std::uint32_t RenderableNodeTransitionImpl::ComputeNodeFlags() const {
  // Only bit 0x04 can survive a transition, and only if every input present has it. Missing inputs
  // are ignored.
  std::uint32_t flags = 0x04;
  for (const NodeInput& input : Inputs())
    if (input.node) flags &= input.node->GetNodeFlags();
  return flags;
}

KWB::ImmutableString RenderableNodeMediaImpl::GetNodeType() const {
  static const KWB::ImmutableString name("RenderableNodeMediaImpl");
  return name;
}

KWB::ImmutableString RenderableNodeMediaImporterImpl::GetNodeType() const {
  static const KWB::ImmutableString name("RenderableNodeMediaImporterImpl");
  return name;
}

KWB::ImmutableString RenderableNodePreviewImpl::GetNodeType() const {
  static const KWB::ImmutableString name("RenderableNodePreviewImpl");
  return name;
}

KWB::ImmutableString RenderableNodeMulticamImpl::GetNodeType() const {
  static const KWB::ImmutableString name("RenderableNodeMulticamImpl");
  return name;
}

void CreateMulticamNode(KWB::InterfaceRef<RenderableNodeMulticamImpl>& out, std::uint32_t selectedTrack,
                        bool showProgram, bool recording, bool nonMulticam) {
  CreateMulticamNode(out, {}, selectedTrack, showProgram, recording, nonMulticam);
}

// The node comes back still mutable, so the caller can add inputs and must call Finalize before
// reading its ID.
void CreateMulticamNode(KWB::InterfaceRef<RenderableNodeMulticamImpl>& out,
                        const KWB::InterfaceRef<KWB::KWBUnknown>& source, std::uint32_t selectedTrack,
                        bool showProgram, bool recording, bool nonMulticam) {
  KWB::InterfaceRef<RenderableNodeMulticamImpl> node(
      new RenderableNodeMulticamImpl(source, selectedTrack, showProgram, recording, nonMulticam));
  auto flag = [](bool value) { return value ? "1" : "0"; };
  node->SetParameter(KWB::ImmutableString("MulticamNode::IsNonMultiCam"), flag(nonMulticam), true);
  // The track and recording state enter the ID only for real multicam nodes. Otherwise nodes that
  // render alike would get different IDs because of settings that don't apply to them.
  if (!nonMulticam) {
    node->SetParameter(KWB::ImmutableString("MulticamNode::SelectedTrack"), std::to_string(selectedTrack),
                       true);
    node->SetParameter(KWB::ImmutableString("MulticamNode::Recording"), flag(recording), true);
  }
  node->SetParameter(KWB::ImmutableString("MulticamNode::ShowProgram"), flag(showProgram), true);
  out = node;
}

}  // namespace QV
