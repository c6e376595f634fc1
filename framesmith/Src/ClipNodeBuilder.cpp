#include "framesmith/Inc/ClipNodeBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/TimelineSuiteObject.h"
#include "Stackroot/Media.h"
#include "Stackroot/MultiTimeTransform.h"
#include "Tapewell/CutlistFactory.h"
#include "Tapewell/Source.h"
#include "framesmith/Inc/AcceleratedSequenceRenderer.h"
#include "framesmith/Inc/ClipNodeAssembly.h"
#include "framesmith/Inc/CutlistFactory.h"
#include "framesmith/Inc/FieldSources.h"
#include "framesmith/Inc/IntrinsicParameters.h"
#include "framesmith/Inc/MediaNodeProducer.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/RenderableSource.h"
#include "framesmith/Inc/SegmentBuilder.h"
#include "framesmith/Inc/TimeBlend.h"
#include "framesmith/Src/NestedSequenceSegments.h"
#include "yulcore/DebugDatabase.h"
#include "yulcore/UTF8StringStream.h"
#include "yulmediatypes/OpenTime.h"

namespace QV {
namespace {

using yulmediatypes::kTime_Max;
using yulmediatypes::kTime_Zero;
using yulmediatypes::SaturatingAdd;
using yulmediatypes::SaturatingSubtract;
using yulmediatypes::TickTime;

template <class T>
KWB::InterfaceRef<T> Query(KWB::KWBUnknown* object, const com::GUID& iid) {
  return QueryAs<T>(object, iid);
}

std::string Flag(bool value) { return value ? "1" : "0"; }

template <class T>
std::string Text(const T& value) {
  yulcore::oUTF8StringStream text;
  text << value;
  return text.str();
}

// `time` × `factor` to the nearest tick, held to the 64-bit range.
TickTime Scaled(TickTime time, double factor) {
  const double product = std::round(static_cast<double>(time) * factor);
  if (!(product < 9.2e18)) return kTime_Max;
  if (!(product > -9.2e18)) return -kTime_Max;
  return static_cast<TickTime>(product);
}

struct FrameHold {
  bool filters = false;
  bool deinterlace = false;
  // In clip time; kTime_Max: none.
  TickTime time = kTime_Max;
};

// The hold the clip asks for, held to the clip: a hold at or past the
// clip's end holds its last frame, not the instant one frame past it.
FrameHold ReadFrameHold(const JQ::IClip& clip, const KWB::InterfaceRef<JQ::IVideoClip>& video) {
  FrameHold hold;
  // A clip that is no clip of pictures holds nothing.
  if (!video) return hold;
  const std::int32_t mode = video->GetFrameHoldMode();
  if (mode == JQ::kFrameHold_None) return hold;
  hold.filters = video->GetFrameHoldFilters();
  hold.deinterlace = video->GetFrameHoldDeinterlace();
  const yulmediatypes::FrameRate rate = clip.GetFrameRate();
  switch (mode) {
    case JQ::kFrameHold_InPoint:
      hold.time = clip.GetInPoint();
      break;
    case JQ::kFrameHold_OutPoint:
      hold.time = yulmediatypes::AddFrames(clip.GetOutPoint(), -1, rate);
      break;
    case JQ::kFrameHold_Marker: {
      hold.time = clip.GetInPoint();
      const auto markers =
          Query<JQ::IMarkerOwner>(const_cast<JQ::IVideoClip*>(video.Get()), JQ::kIID_IMarkerOwner);
      TickTime marker = 0;
      if (markers && markers->FindMarker(u"0", marker)) {
        const TickTime t = SaturatingSubtract(marker, clip.GetMediaStart());
        if (const YW::TimeTransformRef mapping = clip.GetMediaTimeTransform())
          mapping->MapTime(&hold.time, t, 0);
      }
      break;
    }
    default:
      break;
  }
  if (hold.time == kTime_Max) return hold;
  const TickTime duration = clip.GetDuration();
  if (hold.time >= duration) hold.time = yulmediatypes::AddFrames(duration, -1, rate);
  if (hold.time >= duration) hold.time = SaturatingSubtract(duration, 1);
  if (hold.time <= kTime_Zero) hold.time = kTime_Zero;
  return hold;
}

// The Motion and Opacity parameters leave the picture as it is: constant,
// and at time zero equal to the defaults in every field.
bool IntrinsicsAreIdentity(const std::vector<JQ::EffectParameterRef>& motion,
                           const std::vector<JQ::EffectParameterRef>& opacity) {
  for (const auto* list : {&motion, &opacity})
    for (const JQ::EffectParameterRef& parameter : *list) {
      if (!parameter) throw KWB::NullInterfaceException();
      if (parameter->IsTimeVarying()) return false;
    }
  IntrinsicParameters read, defaults;
  RenderableNodeClipImpl::ReadIntrinsicParameters(motion, opacity, kTime_Zero, read);
  MakeDefaultIntrinsicParameters(defaults);
  return RenderTransformEquals(read, defaults) && read.blendMode == defaults.blendMode &&
         read.blendOpacity == defaults.blendOpacity;
}

// What a clip that shows a sequence (or one track of it) reads: its
// cutlist, empty when it cannot be built, and the shape of its frames.
struct SequencePicture {
  YW::RenderableCutlistRef cutlist;
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
  JQ::FrameRect bounds{};
  yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_Square;
  std::uint32_t fieldType = 0;
};

SequencePicture PictureOf(const JQ::ISequenceFormat* format) {
  SequencePicture picture;
  if (format == nullptr) return picture;
  picture.rate = format->GetFrameRate();
  picture.bounds = {0, 0, format->GetFrameWidth(), format->GetFrameHeight()};
  picture.aspect = {format->GetPixelAspectNumerator(), format->GetPixelAspectDenominator()};
  picture.fieldType = format->GetFieldType();
  return picture;
}

using NodeSetter = std::function<void(const char* key, const std::string& value, bool hashed)>;
// Publishes what the node shows to plug-ins and records how; given the
// node, its parameter setter and the cutlist provider its chain reads.
using SequencePublisher = std::function<void(RenderableNodeMediaImpl& node, const NodeSetter& set,
                                             const KWB::InterfaceRef<NestedSequenceSegments>& segments)>;

// The media node of a clip that shows a sequence's picture: the node the
// cutlist shows at each time, scaled to the request. Without a cutlist a
// sequence is offline, a camera track (`cameraTrack`) black.
// `sequenceHash`: the text of the whole sequence's cutlist hash (empty:
// none).
void CreateSequenceMediaNode(YW::RenderableNodeRef& out, const JQ::IClip& clip,
                             const SequencePicture& picture, const std::string& sequenceHash,
                             bool cameraTrack, const SequencePublisher& publish) {
  const YW::RenderableCutlistRef& cutlist = picture.cutlist;
  const auto video = Query<JQ::IVideoClip>(const_cast<JQ::IClip*>(&clip), JQ::kIID_IVideoClip);
  const yulmediatypes::FrameRate rate = picture.rate;
  const JQ::FrameRect bounds = picture.bounds;
  const yulmediatypes::PixelAspectRatio aspect = picture.aspect;
  const bool frameBlend = video && video->GetFrameBlend() && video->GetFrameHoldMode() == 0;

  auto node = MakeNode<RenderableNodeMediaImpl>(false, false);
  const NodeSetter set = [&](const char* key, const std::string& value, bool hashed) {
    node->SetParameter(KWB::ImmutableString(key), value, hashed);
  };
  if (!sequenceHash.empty()) set("MediaNode::NestedSequenceHash", sequenceHash, true);
  const KWB::InterfaceRef<NestedSequenceSegments> segments(new NestedSequenceSegments(
      cutlist, bounds, aspect, static_cast<yulmediatypes::FieldType>(picture.fieldType), cameraTrack));
  publish(*node, set, segments);
  set("MediaNode::StreamFrameWidth", Text(bounds.right), true);
  set("MediaNode::StreamFrameHeight", Text(bounds.bottom), true);
  set("MediaNode::StreamFrameRate", Text(rate.GetTicksPerFrame()), true);
  set("MediaNode::StreamPixelAspectRatioNum", Text(aspect.numerator), true);
  set("MediaNode::StreamPixelAspectRatioDen", Text(aspect.denominator), true);
  set("MediaNode::StreamFieldType", Text(picture.fieldType), true);
  set("MediaNode::StreamRemovePulldown", "0", true);
  set("MediaNode::TrackItemIsMuted", "0", true);
  set("MediaNode::ClipSpeed", Text(clip.GetSpeed()), true);
  set("MediaNode::ClipBackwards", Flag(clip.IsReversed()), true);
  set("MediaNode::StreamFrameBlend", Flag(frameBlend), true);

  MediaNodeSettings settings;
  settings.segments = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IVideoSegments*>(segments.Get()));
  settings.clipOut = kTime_Max;
  settings.speed = clip.GetSpeed();
  settings.backwards = clip.IsReversed();
  settings.frameBlend = frameBlend;
  settings.offline = !cutlist && !cameraTrack;
  if (cutlist && !yulcore::debug::DebugDatabase::GetBool("DisableNewMediaNodeRenderer", false)) {
    RenderableSourceRef chain;
    RenderableCutlistSource::Create(
        chain, YW::RenderableCutlistProviderRef(static_cast<YW::IRenderableCutlistProvider*>(segments.Get())),
        rate);
    chain = RenderableSourceScaler::Create(chain);
    YW::TimeTransformRef remapping;
    if (const JQ::TimeRemappingRef remap = clip.GetTimeRemapping(); remap && !remap->IsDisabled()) {
      const JQ::UnknownRef mapping = remap->GetTimeTransform();
      remapping = Query<YW::ITimeTransform>(mapping.Get(), YW::kIID_ITimeTransform);
    }
    settings.sourceChain = frameBlend ? RenderableSourceTimeBlend::Create(chain, remapping, clip.GetSpeed())
                                      : RenderableSourceTimeMix::Create(chain);
  }
  // Where the sequence's picture does not change, neither does the clip's
  // (both in the sequence's own time).
  std::vector<YW::TickTimeRange> stillRanges;
  if (const auto info =
          QueryAs<YW::IRenderableExtendedStillInfo>(cutlist.Get(), YW::kIID_IRenderableExtendedStillInfo))
    info->GetStillRanges(0, kTime_Max, stillRanges);
  node->SetMedia(settings, std::move(stillRanges));
  node->Finalize();
  out = YW::RenderableNodeRef(node.Get());
}

std::string HashText(const YW::RenderableCutlistRef& cutlist) {
  if (!cutlist) return {};
  const com::GUID hash = cutlist->GetHash();
  char text[40];
  std::snprintf(text, sizeof text, "%08x%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x", hash.data1, hash.data2,
                hash.data3, hash.data4[0], hash.data4[1], hash.data4[2], hash.data4[3], hash.data4[4],
                hash.data4[5], hash.data4[6], hash.data4[7]);
  return text;
}

// Registers `timeline` for plug-ins; the node removes the id when it goes.
std::int32_t PublishTimeline(RenderableNodeMediaImpl& node,
                             const KWB::InterfaceRef<TimelineSuiteObject>& timeline) {
  const KWB::InterfaceRef<KWB::KWBUnknown> object(static_cast<KWB::KWBUnknown*>(timeline.Get()));
  const std::int32_t id = CreateUniqueCallbackInstanceID(object);
  node.SetTimelineInstance(object, id);
  return id;
}

// A clip that shows a whole sequence. A sequence that cannot be built (one
// nested in itself) is offline.
void CreateNestedSequenceNode(YW::RenderableNodeRef& out, const JQ::IClip& clip,
                              const KWB::InterfaceRef<KWB::KWBUnknown>& group,
                              const JQ::ISequenceFormat& format) {
  YW::RenderableCutlistFactoryRef factory;
  CreateCutlistFactory(factory);
  SequencePicture picture = PictureOf(&format);
  if (factory->CreateSequenceCutlist(group, picture.cutlist) < 0) picture.cutlist.Reset();
  CreateSequenceMediaNode(out, clip, picture, HashText(picture.cutlist), false,
                          [&](RenderableNodeMediaImpl& node, const NodeSetter& set,
                              const KWB::InterfaceRef<NestedSequenceSegments>&) {
                            // Plug-ins reach the nested sequence through the timeline id.
                            const KWB::InterfaceRef<TimelineSuiteObject> timeline =
                                CreateTimelineSuiteObject();
                            if (!timeline) throw KWB::NullInterfaceException();
                            timeline->SetSequence(group);
                            const std::int32_t id = PublishTimeline(node, timeline);
                            if (id != 0) set("MediaNode::NestedSequenceTimelineID", Text(id), false);
                          });
}

// A clip of a multicam source: the picture of its selected camera track,
// black when the source has no such track.
void CreateMulticamTrackNode(YW::RenderableNodeRef& out, const JQ::IClip& clip,
                             const JQ::IMulticamSource& multicam) {
  const KWB::InterfaceRef<JQ::IMulticamSourceObject> source = multicam.GetMulticamSource();
  if (!source) throw KWB::NullInterfaceException();
  const JQ::UnknownRef group = source->GetTrackGroup(YW::kMediaType_Video);
  const auto tracks = RequireAs<JQ::ITrackList>(group.Get(), JQ::kIID_ITrackList);
  const auto format = Query<JQ::ISequenceFormat>(group.Get(), JQ::kIID_ISequenceFormat);
  SequencePicture picture = PictureOf(format.Get());
  if (!format) picture.rate = clip.GetFrameRate();
  const std::uint32_t selected = multicam.GetSelectedTrack();
  const std::vector<JQ::UnknownRef> list = tracks->GetTracks();
  const bool present = selected < list.size();
  if (present && BuildTrackCutlist(list[selected], yulmediatypes::kTime_Min, kTime_Max, picture.cutlist) < 0)
    picture.cutlist.Reset();
  YW::RenderableCutlistFactoryRef factory;
  CreateCutlistFactory(factory);
  YW::RenderableCutlistRef whole;
  if (factory->CreateSequenceCutlist(group, whole) < 0) whole.Reset();
  CreateSequenceMediaNode(
      out, clip, picture, HashText(whole), true,
      [&](RenderableNodeMediaImpl& node, const NodeSetter& set,
          const KWB::InterfaceRef<NestedSequenceSegments>& segments) {
        set("MediaNode::SelectedMulticamTrack", Text(selected), true);
        if (!present) return;
        // Plug-ins reach the camera's track through the timeline id.
        const KWB::InterfaceRef<TimelineSuiteObject> timeline = CreateTimelineSuiteObject();
        if (!timeline) throw KWB::NullInterfaceException();
        timeline->SetCutlistProvider(
            YW::RenderableCutlistProviderRef(static_cast<YW::IRenderableCutlistProvider*>(segments.Get())),
            picture.rate);
        const std::int32_t id = PublishTimeline(node, timeline);
        if (id != 0) set("MediaNode::SelectedMulticamTrackTimelineID", Text(id), false);
      });
}

}  // namespace

void CreateMediaNodeForSequenceClip(YW::RenderableNodeRef& out, const JQ::ClipRef& clip) {
  CreateMediaNodeForSequenceClip(out, clip, -1, JQ::FrameRect{}, yulmediatypes::kPixelAspectRatio_Square);
}

void CreateMediaNodeForSequenceClip(YW::RenderableNodeRef& out, const JQ::ClipRef& clip,
                                    std::int32_t fieldType, const JQ::FrameRect& frame,
                                    const yulmediatypes::PixelAspectRatio& pixelAspect) {
  if (!clip) throw KWB::NullInterfaceException();
  const JQ::ClipSourceRef source = clip->GetClipSource();
  if (!source) throw KWB::NullInterfaceException();
  const JQ::UnknownRef object = source->GetSourceObject();
  const auto group = Query<KWB::KWBUnknown>(object.Get(), JQ::kIID_ITrackGroup);
  if (const auto format = Query<JQ::ISequenceFormat>(object.Get(), JQ::kIID_ISequenceFormat);
      group && format) {
    CreateNestedSequenceNode(out, *clip, group, *format);
    return;
  }
  if (const auto multicam = Query<JQ::IMulticamSource>(object.Get(), JQ::kIID_IMulticamSource);
      multicam && multicam->IsMulticam()) {
    CreateMulticamTrackNode(out, *clip, *multicam);
    return;
  }
  if (const auto media = Query<JQ::Deprecated::IMedia>(object.Get(), JQ::Deprecated::kIID_IMedia)) {
    MediaClipSettings settings;
    settings.speed = clip->GetSpeed();
    settings.backwards = clip->IsReversed();
    if (const JQ::TimeRemappingRef remap = clip->GetTimeRemapping(); remap && !remap->IsDisabled()) {
      const JQ::UnknownRef mapping = remap->GetTimeTransform();
      settings.timeTransform = Query<YW::ITimeTransform>(mapping.Get(), YW::kIID_ITimeTransform);
    }
    if (const auto video = Query<JQ::IVideoClip>(clip.Get(), JQ::kIID_IVideoClip)) {
      settings.reverseFieldDominance = video->GetReverseFieldDominance();
      settings.fieldProcessing = video->GetFieldProcessing();
      settings.frameHoldMode = video->GetFrameHoldMode();
      settings.frameHoldDeinterlace = video->GetFrameHoldDeinterlace();
      settings.frameBlend = video->GetFrameBlend();
      settings.scaleToFrame = video->GetScaleToFrameSize();
      settings.removePulldown = video->GetRemovePulldown();
    }
    CreateMediaNodeForMedia(out, media, false, fieldType, frame, pixelAspect, false, settings);
    return;
  }
  auto media = MakeNode<RenderableNodeMediaImpl>(source->IsStill(), source->IsOpaque());
  media->SetParameter(KWB::ImmutableString("MediaNode::Source"), source->GetSourceName(), true);
  media->Finalize();
  out = YW::RenderableNodeRef(media.Get());
}

void BuildFromClip(RenderableNodeClipImpl& node, const JQ::UnknownRef& sequence,
                   const JQ::UnknownRef& clipSource, std::uint32_t trackID) {
  const auto segment = RequireAs<JQ::IClipTrackItem>(clipSource.Get(), JQ::kIID_IClipTrackItem);
  const JQ::ClipRef clip = segment->GetClip();
  if (!clip) throw KWB::NullInterfaceException();
  const auto video = Query<JQ::IVideoClip>(clip.Get(), JQ::kIID_IVideoClip);

  const yulmediatypes::FrameRate rate = clip->GetFrameRate();
  node.SetFrameRate(rate);
  const FrameHold hold = ReadFrameHold(*clip, video);

  // The segment, where it says so, gives the shape its frames are asked
  // in.
  std::int32_t fieldType = -1;
  JQ::FrameRect frame{};
  yulmediatypes::PixelAspectRatio pixelAspect = yulmediatypes::kPixelAspectRatio_Square;
  if (const auto shape = Query<JQ::IVideoSegments>(clipSource.Get(), JQ::kIID_IVideoSegments)) {
    fieldType = static_cast<std::int32_t>(shape->GetFieldType());
    frame = shape->GetBounds();
    pixelAspect = shape->GetPixelAspectRatio();
  }
  YW::RenderableNodeRef input;
  CreateMediaNodeForSequenceClip(input, clip, fieldType, frame, pixelAspect);
  if (!input) throw KWB::NullInterfaceException();
  // Bit 16: the input's picture is bounded by its source and does not move
  // with the clip.
  const bool inputMoves = (input->GetNodeFlags() & 16u) == 0;

  const bool reversed = clip->IsReversed();
  const double reportedSpeed = clip->GetSpeed();
  double speed = reportedSpeed;
  const TickTime duration = clip->GetDuration();
  const TickTime extent = Scaled(duration, speed);
  TickTime start = kTime_Zero;
  if (reversed) {
    // A reversed clip starts on the last frame (the last field of an
    // interlaced one) before its reverse start.
    const bool interlaced = video && (video->GetFieldType() == 1 || video->GetFieldType() == 2);
    const TickTime step = interlaced ? rate.GetTicksPerFrame() / 2 : rate.GetTicksPerFrame();
    start = SaturatingSubtract(Scaled(clip->GetReverseStart(), speed), step);
    speed = -speed;
  }
  bool speedChanged = speed != 1.0;

  // Effects, in the clip's order; Motion and Opacity are set aside.
  bool timeDependent = false;
  std::vector<YW::RenderableNodeRef> operators;
  std::vector<JQ::EffectParameterRef> motionParameters, opacityParameters;
  YW::RenderableNodeRef motionNode, opacityNode;
  for (const JQ::ClipEffectRef& effect : clip->GetEffects()) {
    if (!effect) continue;
    if (effect->IsMuted() || effect->IsDisabled()) continue;
    const JQ::VideoEffectInstanceRef instance = effect->GetEffectInstance();
    if (!instance) {
      // An effect known by its name alone draws nothing; its node still
      // carries its name and its layer parameters.
      auto op = MakeNode<RenderableNodeEffectImpl>(effect->GetMatchName(), effect->IsStill());
      for (const YW::KeyframedParameterRef& parameter : effect->GetKeyframedParameters())
        op->AddKeyframedParameter(parameter);
      op->Finalize();
      operators.emplace_back(op.Get());
      continue;
    }
    const KWB::ImmutableString name = instance->GetMatchName();
    if (name == MatchnameOpacity()) {
      effect->GetParameters(opacityParameters);
      CreateEffectNode(opacityNode, instance, opacityParameters, rate, kTime_Zero, duration, sequence,
                       trackID);
      continue;
    }
    if (name == MatchnameMotion()) {
      effect->GetParameters(motionParameters);
      CreateEffectNode(motionNode, instance, motionParameters, rate, kTime_Zero, duration, sequence, trackID);
      continue;
    }
    std::vector<JQ::EffectParameterRef> parameters;
    effect->GetParameters(parameters);
    const bool dependsOnTime = instance->DependsOnTime();
    timeDependent |= dependsOnTime;
    YW::RenderableNodeRef op;
    CreateEffectNode(op, instance, parameters, rate, dependsOnTime ? clip->GetMediaStart() : kTime_Zero,
                     dependsOnTime ? clip->GetMediaDuration() : duration, sequence, trackID);
    if (op) operators.push_back(op);
  }

  const bool timeVariant = timeDependent || inputMoves || reversed;
  const TickTime inputOffset = timeVariant ? SaturatingSubtract(0, clip->GetMediaStart()) : kTime_Zero;

  // The clip's start reaches the mapping as its media start (the node's
  // time there, less the input's offset, is the media start either way):
  // the mapping is anchored there, so a clip that starts inside its media
  // plays it from that point at its speed.
  const TickTime anchor = clip->GetMediaStart();
  const KWB::InterfaceRef<JQ::MultiTimeTransform> multi(new JQ::MultiTimeTransform());
  multi->AddTimeTransform(YW::CreateTimeTransform(anchor, speed, SaturatingAdd(anchor, start), extent));
  const JQ::TimeRemappingRef remap = clip->GetTimeRemapping();
  const bool remapped = remap && !remap->IsDisabled();
  if (remapped) {
    speedChanged = true;
    const JQ::UnknownRef mapping = remap->GetTimeTransform();
    multi->AddTimeTransform(Query<YW::ITimeTransform>(mapping.Get(), YW::kIID_ITimeTransform));
  }
  const auto transform = Query<YW::ITimeTransform>(multi.Get(), YW::kIID_ITimeTransform);
  node.SetTimeTransform(transform);
  node.SetSpeedChanged(speedChanged);
  node.SetTimeVariant(timeVariant);
  // The held instant is a clip time; the input is asked for the media
  // instant the clip shows then.
  TickTime heldInput = kTime_Max;
  if (hold.time != kTime_Max) {
    heldInput = SaturatingAdd(hold.time, anchor);
    if (transform) transform->MapTime(&heldInput, heldInput, 0);
  }
  node.SetFrameHold(heldInput, hold.filters);

  // The last effect of the list is applied first.
  for (auto it = operators.rbegin(); it != operators.rend(); ++it) node.AddOperator(*it);
  node.AddInput(inputOffset, input);

  if (motionNode || opacityNode) {
    if (!IntrinsicsAreIdentity(motionParameters, opacityParameters)) {
      if (motionNode) node.AddOperator(motionNode);
      if (opacityNode) node.AddOperator(opacityNode);
    }
    node.SetMotionParameters(motionParameters);
    node.SetOpacityParameters(opacityParameters);
  }

  auto set = [&](const char* key, const std::string& value, bool hashed) {
    node.SetParameter(KWB::ImmutableString(key), value, hashed);
  };
  set("ClipNode::ClipSpeed", Text(reportedSpeed), true);
  set("ClipNode::ClipBackwards", Flag(reversed), true);
  if (hold.time != kTime_Max) {
    set("ClipNode::FrameHoldFilters", Flag(hold.filters), true);
    set("ClipNode::FrameHoldDeinterlace", Flag(hold.deinterlace), true);
    set("ClipNode::FrameHoldAtTime", Text(hold.time), true);
  }
  set("ClipNode::TrackID", Text(trackID), false);
  if (remapped) {
    set("ClipNode::TimeRemapping", remap->GetKeyframesText(), true);
    if (const YW::KeyframedParameterRef keyframes = remap->GetKeyframes())
      node.AddKeyframedParameter(keyframes);
  }
  node.Finalize();
}

}  // namespace QV
