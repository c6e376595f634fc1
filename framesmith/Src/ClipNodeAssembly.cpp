/*
 * Builds render nodes for a medium, for the preview of a stream and for a clip. ReadMedia gathers
 * what the stream says about itself; the media and preview builders turn that into text parameters
 * and a settings record, and stack a chain of sources to read the stream through unless that is
 * switched off. The clip builder puts a clip node with a time transform on top of a media node.
 * Each builder sets parameters, media and inputs before it calls Finalize, and hands the node out
 * last.
 */
#include "framesmith/Inc/ClipNodeAssembly.h"

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/Conversions.h"
#include "Stackroot/ClipVideoStream.h"
#include "Stackroot/EffectInstance.h"
#include "Stackroot/MediaInfo.h"
#include "Stackroot/ProjectModel.h"
#include "Stackroot/VideoSegments.h"
#include "Stackroot/VideoSource.h"
#include "Tapewell/Source.h"
#include "Tapewell/TimeTransform.h"
#include "framesmith/Inc/FieldSources.h"
#include "framesmith/Inc/MediaFrameFitting.h"
#include "framesmith/Inc/MediaNodeProducer.h"
#include "framesmith/Inc/MediaSourceChain.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/RenderableSource.h"
#include "framesmith/Inc/VideoStreamSuiteObject.h"
#include "framesmith/Src/ClipStreamAccess.h"
#include "framesmith/Src/VideoSourceStreamFormat.h"
#include "yulcore/DebugDatabase.h"
#include "yulcore/UTF8StringStream.h"
#include "yulcore/Utf16.h"
#include "yulmediatypes/OpenTime.h"

namespace QV {
namespace {

using yulmediatypes::TickTime;

// The shape of a medium's frames as a media node's producers ask for it:
// its rectangle, pixel shape and field order. Fixed at creation.
class MediaFrameShape final : public JQ::IVideoSegments {
 public:
  MediaFrameShape(const JQ::FrameRect& bounds, const yulmediatypes::PixelAspectRatio& aspect,
                  yulmediatypes::FieldType fieldType)
      : bounds_(bounds), aspect_(aspect), fieldType_(fieldType) {}
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    // The count after the decrement is kept in a local, because once another thread may have
    // released the object its field can no longer be read.
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    // An unknown id clears the caller's pointer and takes no reference. object itself must not be
    // null.
    if (iid != KWB::kIID_KWBUnknown && iid != JQ::kIID_IVideoSegments) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    *object = static_cast<JQ::IVideoSegments*>(this);
    AddRef();
    return 0;
  }
  yulmediatypes::FieldType GetFieldType() override { return fieldType_; }
  JQ::FrameRect GetBounds() override { return bounds_; }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() override { return aspect_; }

 private:
  // Private, so that an object ends through Release and cannot be put on the stack.
  ~MediaFrameShape() = default;
  JQ::FrameRect bounds_;
  yulmediatypes::PixelAspectRatio aspect_;
  yulmediatypes::FieldType fieldType_;
  // Starts at zero, so a new object has to go straight into a counting reference. A Release
  // without an AddRef before it would give -1 and delete nothing.
  std::atomic<std::int32_t> references_{0};
};

// Node parameters are text; these two give numbers and flags one spelling, so equal values give
// equal strings.
std::string Decimal(std::int64_t value) { return std::to_string(value); }
std::string Flag(bool value) { return value ? "1" : "0"; }

// What the media gives the node, read once.
struct MediaFacts {
  // Null when the medium has no video stream. Then only info, offline and pending are filled in,
  // and the other fields keep the defaults given here.
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source;
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
  JQ::FrameRect bounds{};
  yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_Square;
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
  std::uint32_t fieldType = 0;
  TickTime duration = 0;
  bool still = false;
  // Also true for a pending medium. Code that means offline proper tests offline && !pending, so a
  // pending medium is reported as pending and not as offline.
  bool offline = true;
  bool pending = false;
  // The project's interpretation of the stream: its pulldown removed, and
  // the rate it is shown at (the source's own where nothing is said).
  bool removePulldown = false;
  yulmediatypes::FrameRate streamRate = yulmediatypes::kFrameRate_Zero;
};

// media must not be null; both callers throw before they get here.
MediaFacts ReadMedia(const KWB::InterfaceRef<JQ::Deprecated::IMedia>& media) {
  MediaFacts facts;
  facts.info = media->GetMediaInfo();
  // Without media info nothing can report the medium as pending, so it counts as not pending.
  facts.pending = facts.info && facts.info->IsPending();
  const KWB::InterfaceRef<KWB::KWBUnknown> stream =
      media->GetStream(yulcore::utility::Guid(JQ::kMediaType_Video));
  facts.source = QueryAs<JQ::Deprecated::IVideoSource>(stream.Get(), JQ::Deprecated::kIID_IVideoSource);
  // A medium without a video stream has no picture to show.
  facts.offline = !facts.source || facts.pending;
  if (!facts.source) return facts;
  facts.bounds = facts.source->GetFrameBounds();
  facts.aspect = facts.source->GetPixelAspectRatio();
  facts.rate = facts.source->GetFrameRate();
  facts.fieldType = static_cast<std::uint32_t>(facts.source->GetFieldType());
  // Only streamRate gives way to the project's interpretation. rate stays the source's own,
  // because the chain still reads the stream at it: a 30 frame source shown at 24 with its
  // pulldown removed keeps 30 here.
  facts.streamRate = facts.rate;
  if (const auto shown = QueryStreamFace<JQ::IClipVideoStream>(stream.Get(), JQ::kIID_IClipVideoStream)) {
    facts.removePulldown = shown->RemovesPulldown();
    facts.streamRate = shown->GetFrameRate();
  }
  // A stream without this face counts as moving and has a duration of 0.
  if (const auto kind = QueryAs<YW::ISource>(stream.Get(), YW::kIID_ISource)) {
    facts.duration = kind->GetDuration();
    facts.still = kind->GetSourceKind() == 1;
  }
  return facts;
}

// False when the stream draws with an alpha channel that a format it
// offers keeps: the picture then need not cover what lies under it.
bool StreamIsOpaque(JQ::Deprecated::IVideoSource& source) {
  if (source.GetAlphaKind() == yulmediatypes::kAlphaChannel_None) return true;
  std::vector<yulmediatypes::PixelFormat> formats;
  source.GetCustomPixelFormats(formats);
  for (const yulmediatypes::PixelFormat& format : formats) {
    // The masked bits are compared as one value, not bit by bit: 0x40 and 0x80 count as keeping
    // alpha, while 0xC0 does not. A stream that offers any format at all may keep it too.
    const std::uint32_t alpha = format.properties & 0x1C0u;
    if (alpha == 0x40u || alpha == 0x80u || format == yulmediatypes::kPixelFormat_Any) return false;
  }
  // Also reached with an empty list of formats: an alpha channel that no offered format keeps
  // cannot let anything show through.
  return true;
}

}  // namespace

void CreateMediaNodeForMedia(YW::RenderableNodeRef& out,
                             const KWB::InterfaceRef<JQ::Deprecated::IMedia>& media, bool muted,
                             std::int32_t fieldType, const JQ::FrameRect& frame,
                             const yulmediatypes::PixelAspectRatio& pixelAspect, bool forceGetVideo) {
  CreateMediaNodeForMedia(out, media, muted, fieldType, frame, pixelAspect, forceGetVideo,
                          MediaClipSettings());
}

// The geometry comes first, because the node takes its stillness and opacity when it is made.
// Parameters and settings are then filled side by side. A medium without a stream still gets a
// node, with a zero frame rate and no chain.
void CreateMediaNodeForMedia(YW::RenderableNodeRef& out,
                             const KWB::InterfaceRef<JQ::Deprecated::IMedia>& media, bool muted,
                             std::int32_t fieldType, const JQ::FrameRect& frame,
                             const yulmediatypes::PixelAspectRatio& pixelAspect, bool forceGetVideo,
                             const MediaClipSettings& clip) {
  if (!media) throw KWB::NullInterfaceException();
  const MediaFacts facts = ReadMedia(media);
  // The stream's own setting; a clip may still ask for it by itself.
  const bool removePulldown = facts.removePulldown || clip.removePulldown;
  // Either switch leaves settings.sourceChain empty, and the node then has just the media and the
  // stream format to be read through.
  const bool useChain =
      !forceGetVideo && !yulcore::debug::DebugDatabase::GetBool("DisableNewMediaNodeRenderer", false);
  const bool requestInterlaced = fieldType == 1 || fieldType == 2;
  // Both sides must have fields: a request of 1 for a medium of type 0 is fitted as not
  // interlaced.
  const bool interlacedOut =
      requestInterlaced && (facts.fieldType == 4 || facts.fieldType == 1 || facts.fieldType == 2);
  // An all-zero rectangle means that the caller gave no frame, as CreateMediaNodeForClip does.
  // Opacity then rests on the stream alone.
  const bool noFrame = frame.left == 0 && frame.top == 0 && frame.right == 0 && frame.bottom == 0;
  // Holds a result only when fitted is true, so every later read of it tests fitted first.
  JQ::FrameRect fit{};
  // Scaling to the frame changes nothing for a picture of the frame's own
  // shape.
  const bool scaleToFrame = clip.scaleToFrame && !(facts.aspect == pixelAspect && facts.bounds == frame);
  const bool fitted =
      !facts.offline && FitFrameRect(facts.bounds, facts.aspect, scaleToFrame, 1.0, 1.0, frame, pixelAspect,
                                     frame, pixelAspect, interlacedOut, fit);
  // A still or a held frame never blends frames.
  const bool frameBlend = clip.frameBlend && !facts.still && clip.frameHoldMode == 0;

  bool opaque = false;
  if (!facts.offline) {
    opaque = StreamIsOpaque(*facts.source);
    // An opaque stream that does not fill the frame leaves part of it uncovered: a fit 1440 wide
    // in a frame 1920 wide makes the node not opaque. Without a frame or a fit the stream's own
    // answer stands.
    if (opaque && !noFrame && fitted)
      opaque = frame.right - frame.left <= fit.right - fit.left &&
               frame.bottom - frame.top <= fit.bottom - fit.top;
  }
  auto node = MakeNode<RenderableNodeMediaImpl>(facts.still, opaque);
  // Centred in an interlaced frame of the same field order, a picture whose
  // height differs from the frame's by an odd number of line pairs lands on
  // the other field.
  if (requestInterlaced && fitted &&
      (facts.fieldType == static_cast<std::uint32_t>(fieldType) || facts.fieldType == 4)) {
    // A fit 486 lines high in a frame of 480 gives d = 3 and a shift; 484 lines give 2 and none.
    // The test is for not 0 rather than for 1, because a picture lower than the frame makes d
    // negative, and -3 % 2 is -1.
    const std::int32_t d = ((fit.bottom - fit.top) - (frame.bottom - frame.top)) / 2;
    node->SetFieldOrderShifted(d % 2 != 0);
  }
  // hashed is true unless a call says otherwise. Values that tell one node from another without
  // changing the picture, such as the clip id, are passed with false.
  auto set = [&](const char* key, const std::string& value, bool hashed = true) {
    node->SetParameter(KWB::ImmutableString(key), value, hashed);
  };
  set("MediaNode::MediaStreamGroup", Decimal(static_cast<std::uint32_t>(media->GetStreamGroup())));
  set("MediaNode::MediaIsDraft", Flag(false));
  set("MediaNode::MediaIsOffline", Flag(facts.offline && !facts.pending));

  MediaNodeSettings settings;
  settings.speed = clip.speed;
  settings.backwards = clip.backwards;
  settings.frameBlend = frameBlend;
  // The range is the whole medium. The source that reads without frame requests and the length of
  // a rolling title both take it from here.
  settings.clipIn = 0;
  settings.clipOut = facts.duration;
  settings.still = facts.still;
  settings.offline = facts.offline && !facts.pending;
  settings.pending = facts.pending;
  // Made for a medium without a stream as well; it then holds a zero rectangle and square pixels.
  settings.segments = KWB::InterfaceRef<KWB::KWBUnknown>(new MediaFrameShape(
      facts.bounds, facts.aspect, static_cast<yulmediatypes::FieldType>(facts.fieldType)));

  // Tests the source and not offline, so a pending medium that already has a stream still writes
  // its stream parameters.
  if (facts.source) {
    JQ::Deprecated::IVideoSource& source = *facts.source;
    // The file's identity: its path and the key that changes with its
    // content, so a changed or another file is another node.
    if (facts.info) {
      set("MediaNode::MediaModState", JQ::EncodeBinaryDataToUTF8String(facts.info->GetSourceKey()));
      set("MediaNode::MediaInstanceString", yulcore::ToUTF8(facts.info->GetMediaPath()));
    }
    set("MediaNode::StreamFrameRate", Decimal(facts.streamRate.GetTicksPerFrame()));
    set("MediaNode::StreamAlphaType",
        Decimal(QV::JQToSDKAlphaType(source.GetAlphaKind(), source.GetMatteColor())));
    set("MediaNode::StreamIgnoreAlpha", Flag(false));
    set("MediaNode::StreamInvertAlpha", Flag(source.IsAlphaInverted()));
    // For other kinds of alpha the key is left out altogether, not written as zero.
    if (source.GetAlphaKind() == yulmediatypes::kAlphaChannel_Premultiplied)
      set("MediaNode::StreamAlphaMatteColor", Decimal(source.GetMatteColor()));
    set("MediaNode::StreamRemovePulldown", Flag(removePulldown));
    set("MediaNode::StartTimecodeOffset", Decimal(media->GetStartTime()));
  } else {
    set("MediaNode::StreamFrameRate", Decimal(yulmediatypes::kFrameRate_Zero.GetTicksPerFrame()));
  }
  set("MediaNode::MediaIsPending", Flag(facts.pending));
  // The field type is written as 0 when pulldown is to be removed and the source has some, since
  // whole film frames remain. A pending medium is not asked about pulldown and keeps the type that
  // was read.
  if (facts.source) {
    set("MediaNode::StreamFrameWidth", Decimal(facts.bounds.right - facts.bounds.left));
    set("MediaNode::StreamFrameHeight", Decimal(facts.bounds.bottom - facts.bounds.top));
    set("MediaNode::StreamPixelAspectRatioNum", Decimal(facts.aspect.numerator));
    set("MediaNode::StreamPixelAspectRatioDen", Decimal(facts.aspect.denominator));
    set("MediaNode::StreamFieldType",
        Decimal(!facts.offline && !facts.pending && removePulldown && facts.source->HasPulldown() != 0
                    ? 0
                    : facts.fieldType));
    set("MediaNode::StreamOpaqueData", "");
  }

  if (!facts.offline) {
    JQ::Deprecated::IVideoSource& source = *facts.source;
    // Plug-ins reach the stream, with the field order asked of the node,
    // through the clip id.
    KWB::InterfaceRef<VideoStreamWithSequenceFieldTypeSuiteObject> suite;
    VideoStreamWithSequenceFieldTypeSuiteObject::Create(suite);
    // The fields of the object are written next, so an empty result has to stop here.
    if (!suite) throw KWB::NullInterfaceException();
    suite->mStream = media->GetStream(yulcore::utility::Guid(JQ::kMediaType_Video));
    suite->mFieldType = fieldType;
    const KWB::InterfaceRef<KWB::KWBUnknown> suiteObject(static_cast<KWB::KWBUnknown*>(suite.Get()));
    // Each node gets an id of its own. The parameter is therefore written unhashed; hashed, it
    // would set apart nodes that agree in everything else.
    const std::int32_t clipID = CreateUniqueCallbackInstanceID(suiteObject);
    node->SetClipInstance(suiteObject, clipID);
    set("MediaNode::ClipID", Decimal(clipID), false);
    set("MediaNode::StreamFrameVidSubType", Decimal(source.GetSubtype()), false);
    if (!facts.pending) {
      const KWB::InterfaceRef<KWB::KWBUnknown> stream =
          media->GetStream(yulcore::utility::Guid(JQ::kMediaType_Video));
      if (const auto titles = QueryAs<JQ::Deprecated::IRollCrawlVideoSource>(
              stream.Get(), JQ::Deprecated::kIID_IRollCrawlVideoSource)) {
        // A rolling or crawling title moves over the clip's whole length.
        const bool rolls = titles->IsRollCrawl();
        set("MediaNode::StreamIsRollCrawl", Flag(rolls));
        // A title at rest looks the same for any length, so the length is written only for one
        // that moves.
        if (rolls) set("MediaNode::RollCrawlDuration", Decimal(settings.clipOut - settings.clipIn));
      }
    }
    if (!facts.pending && source.HasPulldown() != 0)
      set("MediaNode::StreamPullDownCadence",
          Decimal(QV::YULToSDKPulldownCadence(source.GetPulldownCadence())));
    // Without a chain the render service reads the medium as a one-clip
    // segment.
    settings.media = media;
    settings.stream = KWB::InterfaceRef<JQ::IVideoStreamFormat>(new VideoSourceStreamFormat(facts.source));
    if (useChain) {
      const YW::BinaryData data;
      // A request to remove pulldown has no effect on a stream that carries none. The leaf and the
      // plan are both given this combined answer.
      const bool pulldown = removePulldown && source.HasPulldown() != 0;
      MediaChainChoices choices;
      // The answer picks the leaf below and also goes into the plan, because the leaves take on
      // different work: RenderableGetVideoSource is given the range, the pulldown flag and the
      // speed, RenderableVideoSource none of them.
      choices.nativeLeaf = source.SupportsFrameRequests(data);
      choices.removePulldown = pulldown;
      choices.streamFieldType = facts.fieldType;
      choices.streamHeight = facts.bounds.bottom - facts.bounds.top;
      choices.still = facts.still;
      choices.reverseFieldDominance = clip.reverseFieldDominance;
      choices.backwards = clip.backwards;
      choices.requestFieldType = fieldType;
      choices.frameHeight = frame.bottom - frame.top;
      choices.scaleToFrame = scaleToFrame;
      choices.fieldProcessing = clip.fieldProcessing;
      choices.frameHoldMode = clip.frameHoldMode;
      choices.frameHoldDeinterlace = clip.frameHoldDeinterlace;
      choices.frameBlend = frameBlend;
      RenderableSourceRef chain;
      if (choices.nativeLeaf) {
        // With its pulldown removed the stream is still read at its video
        // rate, five frames for every four film frames it shows.
        RenderableVideoSource::Create(chain, facts.source, data, source.GetAlphaKind(),
                                      source.GetMatteColor(), false, source.IsAlphaInverted(), facts.rate,
                                      facts.fieldType, facts.aspect);
      } else {
        RenderableGetVideoSource::Create(chain, facts.source, data, settings.clipIn, settings.clipOut,
                                         source.GetMatteColor(), source.GetAlphaKind(), false,
                                         source.IsAlphaInverted(), pulldown, clip.speed);
      }
      // The leaf goes in and comes back wrapped in the planned stages, so the leaf must exist
      // before this call and the settings take only the finished chain.
      chain = StackMediaSourceChain(chain, PlanMediaSourceChain(choices), source.GetPulldownCadence(),
                                    clip.timeTransform, clip.speed);
      settings.sourceChain = chain;
    }
  }

  set("MediaNode::TrackItemIsMuted", Flag(muted));
  // Decimal takes whole numbers and would write a speed of 1.5 as 1, so the speed goes through a
  // stream.
  yulcore::oUTF8StringStream speed;
  speed << clip.speed;
  set("MediaNode::ClipSpeed", speed.str());
  set("MediaNode::ClipBackwards", Flag(clip.backwards));
  set("MediaNode::StreamFrameBlend", Flag(frameBlend));
  set("MediaNode::ClipScaleToFrameSize", Flag(scaleToFrame));
  set("MediaNode::StreamReverseFieldDominance", Flag(clip.reverseFieldDominance));
  set("MediaNode::DeinterlaceAlways", Flag(clip.fieldProcessing == 2));
  set("MediaNode::RemoveFlicker", Flag(clip.fieldProcessing == 3));
  set("MediaNode::InterlaceConsecutiveFrames", Flag(clip.fieldProcessing == 1));

  // Stays empty when the source does not report still ranges. A source that does is asked from 0
  // to the largest time, not just up to the medium's duration.
  std::vector<YW::TickTimeRange> stillRanges;
  if (const auto info = QueryAs<YW::IRenderableExtendedStillInfo>(facts.source.Get(),
                                                                  YW::kIID_IRenderableExtendedStillInfo))
    info->GetStillRanges(0, yulmediatypes::kTime_Max, stillRanges);
  node->SetMedia(settings, std::move(stillRanges));
  node->Finalize();
  out = YW::RenderableNodeRef(node.Get());
}

// Makes a node that shows the stream scaled to the frame, forward at speed 1. Unlike the media
// node, it removes pulldown only when the argument says so, whatever the project's interpretation
// is, writes the source's own frame rate, can ignore alpha, and takes its length from the caller.
void CreatePreviewNodeForMedia(YW::RenderableNodeRef& out, const KWB::InterfaceRef<KWB::KWBUnknown>& stream,
                               const KWB::InterfaceRef<JQ::Deprecated::IMedia>& media, TickTime duration,
                               bool removePulldown, bool ignoreAlpha, std::int32_t fieldType) {
  (void)fieldType;  // only plug-ins' view of the stream would carry it
  if (!stream || !media) throw KWB::NullInterfaceException();
  // The facts come from the media's own video stream; the stream argument is only handed on to the
  // node.
  const MediaFacts facts = ReadMedia(media);
  KWB::InterfaceRef<RenderableNodePreviewImpl> node(new RenderableNodePreviewImpl(stream, fieldType));
  auto set = [&](const char* key, const std::string& value, bool hashed = true) {
    node->SetParameter(KWB::ImmutableString(key), value, hashed);
  };
  const bool offline = facts.offline && !facts.pending;
  if (facts.info) set("MediaNode::MediaInstanceString", yulcore::ToUTF8(facts.info->GetMediaPath()));
  set("MediaNode::MediaStreamGroup", Decimal(static_cast<std::uint32_t>(media->GetStreamGroup())));
  set("MediaNode::MediaIsDraft", Flag(false));
  set("MediaNode::MediaIsOffline", Flag(offline));

  MediaNodeSettings settings;
  settings.scaleToFrame = true;
  settings.clipIn = 0;
  settings.clipOut = duration;
  settings.offline = offline;
  settings.pending = facts.pending;
  settings.segments = KWB::InterfaceRef<KWB::KWBUnknown>(new MediaFrameShape(
      facts.bounds, facts.aspect, static_cast<yulmediatypes::FieldType>(facts.fieldType)));
  // A pending medium comes in here too. It gets its parameters, while the chain and the media and
  // stream settings are held back by the tests of pending below.
  if (!offline) {
    if (facts.info) set("MediaNode::MediaIsPending", Flag(facts.pending));
    if (facts.info)
      set("MediaNode::MediaModState", JQ::EncodeBinaryDataToUTF8String(facts.info->GetSourceKey()));
    set("MediaNode::StreamFrameRate", Decimal(facts.rate.GetTicksPerFrame()));
    if (facts.source) {
      JQ::Deprecated::IVideoSource& source = *facts.source;
      set("MediaNode::StreamAlphaType",
          Decimal(QV::JQToSDKAlphaType(source.GetAlphaKind(), source.GetMatteColor())));
      set("MediaNode::StreamIgnoreAlpha", Flag(ignoreAlpha));
      set("MediaNode::StreamInvertAlpha", Flag(source.IsAlphaInverted()));
      if (source.GetAlphaKind() == yulmediatypes::kAlphaChannel_Premultiplied)
        set("MediaNode::StreamAlphaMatteColor", Decimal(source.GetMatteColor()));
      set("MediaNode::StreamRemovePulldown", Flag(removePulldown));
      set("MediaNode::StreamFrameWidth", Decimal(facts.bounds.right - facts.bounds.left));
      set("MediaNode::StreamFrameHeight", Decimal(facts.bounds.bottom - facts.bounds.top));
      set("MediaNode::StreamPixelAspectRatioNum", Decimal(facts.aspect.numerator));
      set("MediaNode::StreamPixelAspectRatioDen", Decimal(facts.aspect.denominator));
      set("MediaNode::StreamOpaqueData", "");
    }
    // The source is tested first because a pending medium can get here without one.
    const bool pulldown = facts.source && removePulldown && facts.source->HasPulldown() != 0;
    if (!facts.pending && facts.source) {
      set("MediaNode::StreamFrameVidSubType", Decimal(facts.source->GetSubtype()), false);
      // The cadence is named only when pulldown is removed, whereas the media node names it for
      // any online source that has pulldown.
      if (pulldown) {
        set("MediaNode::StreamPullDownCadence",
            Decimal(QV::YULToSDKPulldownCadence(facts.source->GetPulldownCadence())));
        set("MediaNode::StreamFieldType", "0");
      } else {
        set("MediaNode::StreamFieldType", Decimal(facts.fieldType));
      }
    }
    set("MediaNode::StreamFrameBlend", Flag(false), false);
    set("MediaNode::ClipSpeed", "1", false);
    set("MediaNode::ClipBackwards", Flag(false), false);
    set("MediaNode::ClipScaleToFrameSize", Flag(true));
    set("MediaNode::StreamReverseFieldDominance", Flag(false));

    const bool useChain = !yulcore::debug::DebugDatabase::GetBool("DisableNewMediaNodeRenderer", false);
    if (useChain && !facts.pending && facts.source) {
      JQ::Deprecated::IVideoSource& source = *facts.source;
      const YW::BinaryData data;
      RenderableSourceRef chain;
      if (source.SupportsFrameRequests(data)) {
        // The stream is read at its video rate whether or not its pulldown
        // is removed above it.
        RenderableVideoSource::Create(chain, facts.source, data, source.GetAlphaKind(),
                                      source.GetMatteColor(), ignoreAlpha, source.IsAlphaInverted(),
                                      facts.rate, facts.fieldType, facts.aspect);
        // The leaf that answers frame requests is not told about pulldown, so its removal is a
        // stage above it. The other leaf gets the flag and needs no such stage.
        if (pulldown) chain = RenderableSourcePulldownRemoval::Create(chain, source.GetPulldownCadence());
      } else {
        // The range is left open up to the largest time; the caller's duration reaches only
        // settings.clipOut.
        RenderableGetVideoSource::Create(chain, facts.source, data, yulmediatypes::kTime_Zero,
                                         yulmediatypes::kTime_Max, source.GetMatteColor(),
                                         source.GetAlphaKind(), ignoreAlpha, source.IsAlphaInverted(),
                                         pulldown, 1.0);
      }
      // The scaler goes on top, after any pulldown removal. An empty chain is not wrapped, so the
      // test that follows can still see that there is none.
      if (chain) settings.sourceChain = RenderableSourceScaler::Create(chain);
    }
    // The media and stream are a fallback here, set only without a chain; the media node sets them
    // for every online medium.
    if (!facts.pending && facts.source && !settings.sourceChain) {
      settings.media = media;
      settings.stream = KWB::InterfaceRef<JQ::IVideoStreamFormat>(new VideoSourceStreamFormat(facts.source));
    }
  }
  node->SetMedia(media, settings);
  node->Finalize();
  out = YW::RenderableNodeRef(static_cast<YW::IRenderableNode*>(node.Get()));
}

// Goes from the clip to its source item and on to the item's media, and throws when the item is
// not a media item. Field type -1 and the zero rectangle ask for no field order and no frame, so
// no field shift is worked out and opacity rests on the stream.
void CreateMediaNodeForClip(YW::RenderableNodeRef& out, const KWB::InterfaceRef<JQ::IClip>& clip) {
  if (!clip) throw KWB::NullInterfaceException();
  const JQ::Ref<JQ::ISourceItem> item = clip->GetSourceItem();
  const auto media = JQ::QueryRef<JQ::IMediaSourceItem>(item.Get(), JQ::kIID_IMediaSourceItem);
  if (!media) throw KWB::NullInterfaceException();
  CreateMediaNodeForMedia(out, media->GetMedia(), false, -1, JQ::FrameRect{},
                          yulmediatypes::kPixelAspectRatio_Square, false);
}

void CreateClipNode(YW::RenderableNodeRef& out, const KWB::InterfaceRef<JQ::IClip>& clip,
                    std::uint32_t trackID) {
  YW::RenderableNodeRef input;
  // Has to come first: it throws for a null clip, an item that is not a media item, or an item
  // without media, and the lines below use all three without a test.
  CreateMediaNodeForClip(input, clip);
  // Forward at speed 1: clip time is media time. A node whose input moves
  // takes it at offset 0, as the clip starts at the media's start.
  const auto media =
      JQ::QueryRef<JQ::IMediaSourceItem>(clip->GetSourceItem().Get(), JQ::kIID_IMediaSourceItem);
  // Stays 0 when there is no video stream or it has no ISource face, and the transform then gets
  // an extent of 0.
  TickTime extent = 0;
  if (const auto stream = media->GetMedia()->GetStream(yulcore::utility::Guid(JQ::kMediaType_Video)))
    if (const auto source = QueryAs<YW::ISource>(stream.Get(), YW::kIID_ISource))
      extent = source->GetDuration();
  auto node =
      MakeNode<RenderableNodeClipImpl>(YW::CreateTimeTransform(0, 1.0, 0, extent), false, 0xFFFFFFFFu);
  // Takes the source's own rate, not the one the project shows it at. Without a video source the
  // node's rate is left as it was made.
  if (const auto source = QueryAs<JQ::Deprecated::IVideoSource>(
          media->GetMedia()->GetStream(yulcore::utility::Guid(JQ::kMediaType_Video)).Get(),
          JQ::Deprecated::kIID_IVideoSource))
    node->SetFrameRate(source->GetFrameRate());
  // The node varies over time unless the input's flags have the bit of value 16: flags of 19 give
  // false, flags of 3 give true.
  node->SetTimeVariant((input->GetNodeFlags() & 16u) == 0);
  node->SetSpeedChanged(false);
  node->AddInput(0, input);
  node->SetParameter(KWB::ImmutableString("ClipNode::ClipSpeed"), "1", true);
  node->SetParameter(KWB::ImmutableString("ClipNode::ClipBackwards"), "0", true);
  // Unhashed, so the same clip on another track differs in this text but not in what is hashed.
  node->SetParameter(KWB::ImmutableString("ClipNode::TrackID"), std::to_string(trackID), false);
  node->Finalize();
  out = YW::RenderableNodeRef(node.Get());
}

}  // namespace QV
