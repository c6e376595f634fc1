#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KWBMessaging/ImmutableString.h"
#include "Stackroot/EffectInstance.h"
#include "Stackroot/PreviewMedia.h"
#include "Stackroot/TransitionInstance.h"
#include "Tapewell/Keyframe.h"
#include "Tapewell/RenderableNode.h"
#include "framesmith/Inc/IntrinsicParameterProvider.h"
#include "framesmith/Inc/RenderableNodeContracts.h"
#include "framesmith/Inc/RenderableNodeProducer.h"

// The render graph's nodes: a common base holding parameters, inputs and
// operators that freezes into a content hash, and the node kinds the
// cutlist builders make. A node is filled by one builder while mutable;
// after Finalize it never changes and any thread may read it.
namespace QV {

struct MediaNodeSettings;

// {21463AEB-1870-4AD6-A1AC-89AE806831FC}
inline constexpr com::GUID kIID_IRenderableKeyframeOwner{
    0x21463AEB, 0x1870, 0x4AD6, {0xA1, 0xAC, 0x89, 0xAE, 0x80, 0x68, 0x31, 0xFC}};

// A node with keyframed parameters (clip and effect nodes).
class IRenderableKeyframeOwner : public KWB::KWBUnknown {
 public:
  // The parameters in the order the builder added them.
  virtual const std::vector<YW::KeyframedParameterRef>* GetKeyframes() const = 0;
};

// An input: `node` (may be empty) whose time zero lies at parent time
// `offset`.
struct NodeInput {
  YW::RenderableNodeRef node;
  yulmediatypes::TickTime offset = 0;
};

using PrefetcherList = std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>;

class RenderableNodeCommonImpl : public YW::IRenderableNode, public IRenderableNodePrefetchProvider {
 public:
  RenderableNodeCommonImpl(const RenderableNodeCommonImpl&) = delete;
  RenderableNodeCommonImpl& operator=(const RenderableNodeCommonImpl&) = delete;

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  // The node face, the prefetch provider and the identity; further faces
  // through QueryMore.
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  com::GUID GetNodeID() const override;
  std::uint32_t GetNodeFlags() const override;
  std::int32_t GetParameters(YW::NodeParameterMap& parameters) const override;
  std::int32_t GetParameter(const KWB::ImmutableString& name, std::string& value) const override;
  std::uint32_t GetInputCount() const override { return static_cast<std::uint32_t>(mInputs.size()); }
  std::int32_t GetInput(std::uint32_t index, yulmediatypes::TickTime& offset,
                        YW::RenderableNodeRef& node) const override;
  std::uint32_t GetOperatorNodeCount() const override {
    return static_cast<std::uint32_t>(mOperators.size());
  }
  std::int32_t GetOperatorNode(std::uint32_t index, YW::RenderableNodeRef& node) const override;
  void MixNodeTypeHash(KWB::HashValue& hash) const override;
  std::uint32_t ComputeNodeFlags() const override { return 0; }
  YW::TimeTransformRef GetTimeTransform() const override { return {}; }
  std::uint32_t Finalize() override;
  YW::RenderableNodeRef& GetSelfReference(YW::RenderableNodeRef& self) override;

  // Visits every input that prefetches, with the instants moved by its
  // offset and through the node's time transform, then PrefetchOwnMedia.
  std::int32_t Prefetch(const YW::TickTimeRange& times, const RenderParams& params,
                        PrefetcherList& prefetchers) override;
  // The node's own media; by default none.
  virtual std::int32_t PrefetchOwnMedia(const YW::TickTimeRange& times, const RenderParams& params,
                                        PrefetcherList& prefetchers);

  // The mutable phase. A hashed parameter takes part in the node id; an
  // empty value removes the name; a name already present keeps its value.
  void SetParameter(const KWB::ImmutableString& name, std::string_view value, bool hashed);
  void AddInput(yulmediatypes::TickTime offset, const YW::RenderableNodeRef& node);
  void AddOperator(const YW::RenderableNodeRef& op);

  bool IsMutable() const { return mMutable; }
  // The id before the operators were mixed in (valid after Finalize).
  const com::GUID& GetInputHash() const { return mInputHash; }

 protected:
  RenderableNodeCommonImpl() = default;
  ~RenderableNodeCommonImpl() override = default;
  virtual void* QueryMore(const com::GUID& /*iid*/) { return nullptr; }
  // Visits input `index` for Prefetch (shared with the compositor's own).
  void PrefetchInput(const NodeInput& input, const YW::TimeTransformRef& transform,
                     const YW::TickTimeRange& times, const RenderParams& params, PrefetcherList& prefetchers);
  const std::vector<NodeInput>& Inputs() const { return mInputs; }
  const std::vector<YW::RenderableNodeRef>& Operators() const { return mOperators; }

 private:
  YW::NodeParameterMap mParameters;
  YW::NodeParameterMap mUnhashedParameters;
  bool mMutable = true;
  com::GUID mNodeHash;
  com::GUID mInputHash;
  std::uint32_t mNodeFlags = 0;
  std::vector<NodeInput> mInputs;
  std::vector<YW::RenderableNodeRef> mOperators;
  std::atomic<std::int32_t> references_{0};
};

// A node kind that renders: the producer-provider face beside the common
// ones. No producers are made yet: CreateProducer answers 0 and none.
class ProducingNodeImpl : public RenderableNodeCommonImpl, public IRenderableNodeProducerProvider {
 public:
  std::int32_t AddRef() override { return RenderableNodeCommonImpl::AddRef(); }
  std::int32_t Release() override { return RenderableNodeCommonImpl::Release(); }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    return RenderableNodeCommonImpl::QueryInterface(iid, object);
  }
  std::int32_t CreateProducer(RenderableNodeProducerRef& producer, const YW::TickTimeRange& nodeTimes,
                              const RenderParams& params) override;

 protected:
  void* QueryMore(const com::GUID& iid) override;
};

// Stacks the tracks of a sequence: the picture-hiding bits are those all
// inputs share.
class RenderableNodeCompositorImpl : public ProducingNodeImpl {
 public:
  static void Create(KWB::InterfaceRef<RenderableNodeCompositorImpl>& out);
  KWB::ImmutableString GetNodeType() const override;
  // 0x5C and the flags of every input; an empty input throws
  // KWB::NullInterfaceException.
  std::uint32_t ComputeNodeFlags() const override;
  // Only the inputs of tracks up to the request's maxTrackIndex (all ones:
  // every track) when the inputs carry track indices.
  std::int32_t Prefetch(const YW::TickTimeRange& times, const RenderParams& params,
                        PrefetcherList& prefetchers) override;
  // AddInput, and the input's track index.
  void AddTrackInput(yulmediatypes::TickTime offset, const YW::RenderableNodeRef& node,
                     std::uint32_t trackIndex);
  // A producer of the layers (within the request's maxTrackIndex) that make
  // producers, bottom first, each with its built-in motion at both
  // instants (RenderableNodeCompositorImpl.cpp).
  std::int32_t CreateProducer(RenderableNodeProducerRef& producer, const YW::TickTimeRange& nodeTimes,
                              const RenderParams& params) override;
  // What is still in every input at once.
  void GetUniformRanges(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                        std::vector<YW::TickTimeRange>& ranges) const override;
  const std::vector<std::uint32_t>& GetTrackIndices() const { return mTrackIndices; }

 private:
  std::vector<std::uint32_t> mTrackIndices;
};

// Keeps a node in the graph (hashed, prefetched) without a picture: it
// answers no producer provider. Its flags are its input's.
class RenderableNodeDisabledImpl : public RenderableNodeCommonImpl {
 public:
  KWB::ImmutableString GetNodeType() const override;
  std::uint32_t ComputeNodeFlags() const override;
};
// A finished disabled node around `node` (its only input, at offset zero).
void CreateDisabledNode(YW::RenderableNodeRef& out, const YW::RenderableNodeRef& node);

// A node that owns keyframed parameters.
class KeyframeOwnerImpl : public IRenderableKeyframeOwner {
 public:
  const std::vector<YW::KeyframedParameterRef>* GetKeyframes() const override { return &mKeyframes; }
  void AddKeyframedParameter(const YW::KeyframedParameterRef& parameter) { mKeyframes.push_back(parameter); }

 private:
  std::vector<YW::KeyframedParameterRef> mKeyframes;
};

// {3F98F5BA-A54B-48E1-86A2-50F6B08A020A}
inline constexpr com::GUID kIID_IRenderableTimeTransformOwner{
    0x3F98F5BA, 0xA54B, 0x48E1, {0x86, 0xA2, 0x50, 0xF6, 0xB0, 0x8A, 0x02, 0x0A}};
// A node whose time runs through a transform of its own (the clip node).
class IRenderableTimeTransformOwner : public KWB::KWBUnknown {
 public:
  virtual YW::TimeTransformRef GetTimeTransform() const = 0;
};

// {EA9CBDA2-1136-4ABC-90A4-01ED03ABC127}
inline constexpr com::GUID kCLSID_RenderableNodeClipImpl{
    0xEA9CBDA2, 0x1136, 0x4ABC, {0x90, 0xA4, 0x01, 0xED, 0x03, 0xAB, 0xC1, 0x27}};

// A clip on a track: its media as input, its effects as operators, its time
// transform, its frame hold, and its intrinsic Motion (7 parameters) and
// Opacity (2) that the compositor applies. Flags: the input's, 0x10 cleared
// when `unbounded` or the clip's output depends on its own time, 0x04, 0x08
// and 0x40 kept only where `capabilities` has them (the builder's reading of
// the operators), 0x01 cleared when the clip has operators.
// Finalize makes one sub-tree per operator: the clip cut off before it. The
// producers, sub-trees and motion are RenderableNodeClipImpl.cpp's; a clip
// without a time transform runs at its input's time.
class RenderableNodeClipImpl : public ProducingNodeImpl,
                               public KeyframeOwnerImpl,
                               public IRenderableTimeTransformOwner,
                               public IRenderableNodeIntrinsicParameterProvider {
 public:
  RenderableNodeClipImpl(YW::TimeTransformRef transform, bool unbounded, std::uint32_t capabilities)
      : mTransform(std::move(transform)), mUnbounded(unbounded), mCapabilities(capabilities) {}
  std::int32_t AddRef() override { return RenderableNodeCommonImpl::AddRef(); }
  std::int32_t Release() override { return RenderableNodeCommonImpl::Release(); }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    return RenderableNodeCommonImpl::QueryInterface(iid, object);
  }
  KWB::ImmutableString GetNodeType() const override;
  std::uint32_t ComputeNodeFlags() const override;
  YW::TimeTransformRef GetTimeTransform() const override { return mTransform; }
  std::uint32_t Finalize() override;

  // The mutable phase, beside the inputs and operators.
  void SetTimeTransform(YW::TimeTransformRef transform) { mTransform = std::move(transform); }
  void SetFrameRate(const yulmediatypes::FrameRate& rate) { mFrameRate = rate; }
  // A held instant of the input's time (kTime_Max: none); `holdFilters`
  // holds the effects too.
  void SetFrameHold(yulmediatypes::TickTime holdTime, bool holdFilters) {
    mFrameHoldTime = holdTime;
    mFrameHoldFilters = holdFilters;
  }
  void SetTimeVariant(bool timeVariant) { mTimeVariant = timeVariant; }
  // Speed other than 1, reversed or remapped.
  void SetSpeedChanged(bool speedChanged) { mSpeedChanged = speedChanged; }
  void SetMotionParameters(std::vector<JQ::EffectParameterRef> parameters) {
    mMotionParameters = std::move(parameters);
  }
  void SetOpacityParameters(std::vector<JQ::EffectParameterRef> parameters) {
    mOpacityParameters = std::move(parameters);
  }

  // Bits 4 and 8 that every operator has.
  std::uint32_t GetOperatorFlags() const;
  std::int32_t CreateProducer(RenderableNodeProducerRef& producer, const YW::TickTimeRange& nodeTimes,
                              const RenderParams& params) override;
  // The input's, when neither the operators nor the speed change the
  // picture over time.
  void GetUniformRanges(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                        std::vector<YW::TickTimeRange>& ranges) const override;
  std::int32_t GetIntrinsicParameters(const yulmediatypes::TickTime& time, IntrinsicParameters& out) override;
  // What the Motion and Opacity parameters (either list may be empty) give
  // at effect time `e`, over the defaults.
  static void ReadIntrinsicParameters(const std::vector<JQ::EffectParameterRef>& motion,
                                      const std::vector<JQ::EffectParameterRef>& opacity,
                                      yulmediatypes::TickTime e, IntrinsicParameters& out);
  // Operators [first, first + count) over `inputFrame` instead of the
  // input; empty for a range past the operators. Every frame hash is new.
  void GetProducerForOperatorsWithFixedInput(RenderableNodeProducerRef& out, std::uint32_t first,
                                             std::uint32_t count, const YW::VideoFrameRef& inputFrame,
                                             const YW::TickTimeRange& times, const RenderParams& params);

  const yulmediatypes::FrameRate& GetFrameRate() const { return mFrameRate; }
  yulmediatypes::TickTime GetFrameHoldTime() const { return mFrameHoldTime; }
  bool GetFrameHoldFilters() const { return mFrameHoldFilters; }
  std::vector<YW::RenderableNodeRef> OperatorNodes() const;
  const std::vector<KWB::InterfaceRef<IRenderableNodeProducerProvider>>& SubTreeProviders() const {
    return mSubTreeProviders;
  }
  const NodeInput* Input() const { return Inputs().size() == 1 ? &Inputs().front() : nullptr; }

 protected:
  void* QueryMore(const com::GUID& iid) override;

 private:
  YW::TimeTransformRef mTransform;
  bool mUnbounded;
  std::uint32_t mCapabilities;
  std::vector<JQ::EffectParameterRef> mMotionParameters;
  std::vector<JQ::EffectParameterRef> mOpacityParameters;
  yulmediatypes::FrameRate mFrameRate = yulmediatypes::kFrameRate_Zero;
  std::vector<KWB::InterfaceRef<IRenderableNodeProducerProvider>> mSubTreeProviders;
  bool mTimeVariant = false;
  bool mSpeedChanged = false;
  bool mFrameHoldFilters = false;
  yulmediatypes::TickTime mFrameHoldTime = std::numeric_limits<yulmediatypes::TickTime>::max();
};

// An effect applied to a clip (an operator): its match name in the hashed
// parameter "EffectNode::FilterMatchName". Made from a match name alone (the
// segment builders' stand-in for an effect): flags 0x04, or 0x0C when the
// effect does not change with time, plus 0x40, and no operator. Made from
// an effect instance (SetEffect, RenderableNodeEffectImpl.cpp): its
// settings as parameters, flags from the instance and its parameters, and
// an operator that runs the instance. It prefetches nothing.
class RenderableNodeEffectImpl : public RenderableNodeCommonImpl,
                                 public IRenderableNodeOperatorProvider,
                                 public KeyframeOwnerImpl {
 public:
  static const KWB::ImmutableString& FilterMatchName();
  RenderableNodeEffectImpl(std::string_view matchName, bool still);
  RenderableNodeEffectImpl() = default;
  std::int32_t AddRef() override { return RenderableNodeCommonImpl::AddRef(); }
  std::int32_t Release() override { return RenderableNodeCommonImpl::Release(); }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  KWB::ImmutableString GetNodeType() const override;
  std::uint32_t ComputeNodeFlags() const override;

  // Records the instance and its parameters (while mutable). `sequence`
  // (may be empty) answers the track list that layer parameters name
  // tracks of; `ownTrack` is the effect's own track. An empty instance
  // throws KWB::NullInterfaceException.
  void SetEffect(const JQ::VideoEffectInstanceRef& instance,
                 const std::vector<JQ::EffectParameterRef>& parameters,
                 const yulmediatypes::FrameRate& itemRate, const yulmediatypes::TickTime& start,
                 const yulmediatypes::TickTime& duration, const KWB::InterfaceRef<KWB::KWBUnknown>& sequence,
                 std::uint32_t ownTrack);
  std::int32_t CreateOperator(RenderableNodeOperatorRef& op, const YW::TickTimeRange& times,
                              const RenderParams& params) override;

 private:
  bool mStill = false;
  JQ::VideoEffectInstanceRef mInstance;
  std::vector<JQ::EffectParameterRef> mEffectParameters;
  yulmediatypes::FrameRate mItemRate = yulmediatypes::kFrameRate_Zero;
  yulmediatypes::TickTime mStart = 0;
  yulmediatypes::TickTime mDuration = 0;
};
// A finished effect node of `instance` (SetEffect's arguments).
void CreateEffectNode(YW::RenderableNodeRef& out, const JQ::VideoEffectInstanceRef& instance,
                      const std::vector<JQ::EffectParameterRef>& parameters,
                      const yulmediatypes::FrameRate& itemRate, const yulmediatypes::TickTime& start,
                      const yulmediatypes::TickTime& duration,
                      const KWB::InterfaceRef<KWB::KWBUnknown>& sequence, std::uint32_t ownTrack);
// The built-in effects the compositor applies (no operator).
const KWB::ImmutableString& MatchnameOpacity();
const KWB::ImmutableString& MatchnameMotion();
// The parameter texts of an effect's track layers: per layer parameter
// "Not Set", "Self" or the named track's cutlist hash, each with ";".
std::string BuildLayerInputHashes(const std::vector<JQ::EffectParameterRef>& parameters,
                                  const KWB::InterfaceRef<KWB::KWBUnknown>& sequence, std::uint32_t ownTrack);

// The match name of the Track Matte effect.
const KWB::ImmutableString& TrackMatteMatchName();

// A transition between two clips: 0x04 and the flags of each present input.
// Its settings enter the node id as parameters; it hands out producers
// that let the transition instance draw between its two inputs
// (RenderableNodeTransitionImpl.cpp).
class RenderableNodeTransitionImpl : public ProducingNodeImpl,
                                     public IRenderableNodeIntrinsicParameterProvider {
 public:
  // {0D745845-494D-48F9-BEA3-C3EF00C73AAD}
  static constexpr com::GUID kClassID{
      0x0D745845, 0x494D, 0x48F9, {0xBE, 0xA3, 0xC3, 0xEF, 0x00, 0xC7, 0x3A, 0xAD}};

  // A finished node for the transition `item` between `first` (its time
  // `firstTime`) and `second`: the inputs' offsets are their times from the
  // item's start, 0 for an input missing or unchanging in time. An item
  // without its instance, its times or a named instance throws
  // KWB::NullInterfaceException.
  static void Create(YW::RenderableNodeRef& out, const KWB::InterfaceRef<KWB::KWBUnknown>& item,
                     const YW::RenderableNodeRef& first, yulmediatypes::TickTime firstTime,
                     const YW::RenderableNodeRef& second, yulmediatypes::TickTime secondTime);

  std::int32_t AddRef() override { return RenderableNodeCommonImpl::AddRef(); }
  std::int32_t Release() override { return RenderableNodeCommonImpl::Release(); }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    return RenderableNodeCommonImpl::QueryInterface(iid, object);
  }
  KWB::ImmutableString GetNodeType() const override;
  std::uint32_t ComputeNodeFlags() const override;
  std::int32_t CreateProducer(RenderableNodeProducerRef& producer, const YW::TickTimeRange& nodeTimes,
                              const RenderParams& params) override;
  // A producer that draws between the two frames given instead of its
  // inputs' renders.
  std::int32_t CreateProducerWithFrames(RenderableNodeProducerRef& producer, const YW::VideoFrameRef& first,
                                        const YW::VideoFrameRef& second, const YW::TickTimeRange& nodeTimes,
                                        const RenderParams& params);
  // The defaults, with the blend mode and opacity of the first input that
  // has built-in parameters (else the second's).
  std::int32_t GetIntrinsicParameters(const yulmediatypes::TickTime& t, IntrinsicParameters& out) override;

 protected:
  void* QueryMore(const com::GUID& iid) override;

 private:
  void SetUpFrom(const KWB::InterfaceRef<KWB::KWBUnknown>& item);
  std::int32_t MakeProducer(RenderableNodeProducerRef& producer, const YW::VideoFrameRef* first,
                            const YW::VideoFrameRef* second, const YW::TickTimeRange& nodeTimes,
                            const RenderParams& params);

  KWB::InterfaceRef<JQ::ITransitionInstance> mTransitionInstance;
  JQ::TransitionParameters mTransitionParameters;
  yulmediatypes::TickTime mStart = 0;
  yulmediatypes::TickTime mEnd = 0;
};

// A medium, or an importer source: 0x5C for a still, else 0x54, plus 0x01
// when its picture is opaque.
class RenderableNodeMediaImpl : public ProducingNodeImpl {
 public:
  RenderableNodeMediaImpl(bool still, bool opaque) : mStill(still), mOpaque(opaque) {}
  ~RenderableNodeMediaImpl() override;
  KWB::ImmutableString GetNodeType() const override;
  std::uint32_t ComputeNodeFlags() const override {
    return (mStill ? 0x5Cu : 0x54u) | (mOpaque ? 0x01u : 0u);
  }

  // What the node's producers render (RenderableNodeMediaImpl.cpp), and the
  // ranges of media time (from the content's start) in which its picture
  // does not change; set while mutable. Without it the node makes no
  // producers.
  void SetMedia(const MediaNodeSettings& settings, std::vector<YW::TickTimeRange> stillRanges);
  // The object plug-ins reach the node's stream through, registered under
  // `clipInstanceID`; the node removes the id when it goes.
  void SetClipInstance(KWB::InterfaceRef<KWB::KWBUnknown> suite, std::int32_t clipInstanceID);
  std::int32_t GetClipInstanceID() const { return mClipInstanceID; }
  // The object plug-ins reach a nested sequence through (the timeline
  // suite), registered under `timelineInstanceID`; removed with the node.
  void SetTimelineInstance(KWB::InterfaceRef<KWB::KWBUnknown> timeline, std::int32_t timelineInstanceID);
  std::int32_t GetTimelineInstanceID() const { return mTimelineInstanceID; }
  // A producer with the node's settings; a request inside a still range
  // that also holds two frames on is frozen on the range's start.
  std::int32_t CreateProducer(RenderableNodeProducerRef& producer, const YW::TickTimeRange& nodeTimes,
                              const RenderParams& params) override;
  void GetUniformRanges(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                        std::vector<YW::TickTimeRange>& ranges) const override;
  // The producer's prefetches; none for offline or pending media.
  std::int32_t PrefetchOwnMedia(const YW::TickTimeRange& times, const RenderParams& params,
                                PrefetcherList& prefetchers) override;
  // Centring the picture in the requested interlaced frame moves it by an
  // odd number of lines (the clip above moves it back by one, the odd-line
  // flag of its motion); set while mutable. The node answers the clip
  // node's class id so that its clip finds this.
  void SetFieldOrderShifted(bool shifted);
  bool GetFieldOrderShifted() const { return mFieldOrderShifted; }

 protected:
  void* QueryMore(const com::GUID& iid) override;

 private:
  bool mStill;
  bool mOpaque;
  bool mFieldOrderShifted = false;
  std::shared_ptr<const MediaNodeSettings> mMedia;
  KWB::InterfaceRef<KWB::KWBUnknown> mStreamSuite;
  std::int32_t mClipInstanceID = 0;
  KWB::InterfaceRef<KWB::KWBUnknown> mTimelineSuite;
  std::int32_t mTimelineInstanceID = 0;
  std::vector<YW::TickTimeRange> mStillRanges;
};
class RenderableNodeMediaImporterImpl : public RenderableNodeMediaImpl {
 public:
  using RenderableNodeMediaImpl::RenderableNodeMediaImpl;
  KWB::ImmutableString GetNodeType() const override;
};

// A pre-rendered preview stream, and a multicam switch: flags 0.
class RenderableNodePreviewImpl : public ProducingNodeImpl, public JQ::IPreviewNode {
 public:
  RenderableNodePreviewImpl(KWB::InterfaceRef<KWB::KWBUnknown> stream, std::int32_t value)
      : mStream(std::move(stream)), mValue(value) {}
  std::int32_t AddRef() override { return RenderableNodeCommonImpl::AddRef(); }
  std::int32_t Release() override { return RenderableNodeCommonImpl::Release(); }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    return RenderableNodeCommonImpl::QueryInterface(iid, object);
  }
  KWB::ImmutableString GetNodeType() const override;
  const KWB::InterfaceRef<KWB::KWBUnknown>& GetStream() const { return mStream; }
  std::int32_t GetStreamValue() const { return mValue; }

  // The medium the stream shows and what its producers render (while
  // mutable); without it the node makes no producers.
  void SetMedia(const KWB::InterfaceRef<JQ::Deprecated::IMedia>& media, const MediaNodeSettings& settings);
  std::int32_t CreateProducer(RenderableNodeProducerRef& producer, const YW::TickTimeRange& nodeTimes,
                              const RenderParams& params) override;
  std::int32_t PrefetchOwnMedia(const YW::TickTimeRange& times, const RenderParams& params,
                                PrefetcherList& prefetchers) override;
  // The medium; KWB::NullInterfaceException for a stream known only by
  // itself.
  std::int32_t GetMedia(KWB::InterfaceRef<JQ::Deprecated::IMedia>& out) override;

 protected:
  void* QueryMore(const com::GUID& iid) override;

 private:
  KWB::InterfaceRef<KWB::KWBUnknown> mStream;
  std::int32_t mValue;
  KWB::InterfaceRef<JQ::Deprecated::IMedia> mMediaObject;
  std::shared_ptr<const MediaNodeSettings> mMedia;
};
// One input per camera angle: renders the angles (the selected one with its
// own request) into Pictline's grid, or the one picture of a sequence not
// shown as multicam (RenderableNodeMulticamImpl.cpp).
class RenderableNodeMulticamImpl : public ProducingNodeImpl {
 public:
  RenderableNodeMulticamImpl(KWB::InterfaceRef<KWB::KWBUnknown> source, std::uint32_t selectedTrack,
                             bool showProgram, bool recording, bool nonMulticam)
      : mSource(std::move(source)),
        mSelectedTrack(selectedTrack),
        mShowProgram(showProgram),
        mRecording(recording),
        mNonMulticam(nonMulticam) {}
  KWB::ImmutableString GetNodeType() const override;
  std::int32_t CreateProducer(RenderableNodeProducerRef& producer, const YW::TickTimeRange& nodeTimes,
                              const RenderParams& params) override;
  // Each angle with its own request; no time transform, no own media.
  std::int32_t Prefetch(const YW::TickTimeRange& times, const RenderParams& params,
                        PrefetcherList& prefetchers) override;

 private:
  KWB::InterfaceRef<KWB::KWBUnknown> mSource;
  std::uint32_t mSelectedTrack;
  bool mShowProgram;
  bool mRecording;
  bool mNonMulticam;
};
// A mutable multicam node with its hashed parameters set
// ("MulticamNode::IsNonMultiCam", "MulticamNode::ShowProgram", and for a
// multicam source "MulticamNode::SelectedTrack" and
// "MulticamNode::Recording"); the caller adds inputs and finalizes it.
void CreateMulticamNode(KWB::InterfaceRef<RenderableNodeMulticamImpl>& out, std::uint32_t selectedTrack,
                        bool showProgram, bool recording, bool nonMulticam);
// The same over the multicam source (the source sequence's object, which
// answers YW::IRenderableCutlistProvider; may be empty).
void CreateMulticamNode(KWB::InterfaceRef<RenderableNodeMulticamImpl>& out,
                        const KWB::InterfaceRef<KWB::KWBUnknown>& source, std::uint32_t selectedTrack,
                        bool showProgram, bool recording, bool nonMulticam);

// A new node of type T (counted from zero) held in `out`.
template <class T, class... Args>
KWB::InterfaceRef<T> MakeNode(Args&&... args) {
  return KWB::InterfaceRef<T>(new T(std::forward<Args>(args)...));
}

}  // namespace QV
