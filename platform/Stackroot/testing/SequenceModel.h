/*
 * Builds a video sequence out of plain objects whose public fields hold the answers their getters
 * give, so a test sets a field and the next query sees it. A Sequence makes its Tracks, and a
 * Track makes ClipItems and transitions; a ClipItem holds a Clip, which holds a Source and its
 * Effects. Tracks and items are handed out as untyped references, and Face turns an interface ID
 * into the pointer for it, or null where the object does not offer it. Some of those answers
 * depend on fields at the moment of asking, so a width, a shape or a marker has to be set before
 * its interface is requested.
 */
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "Stackroot/SequenceModel.h"
#include "Stackroot/VideoSegments.h"
#include "Stackroot/testing/TestingCounted.h"
#include "Tapewell/Keyframe.h"

// An in-memory sequence model for tests: track groups, tracks, clip and
// transition items, clips, sources, effects and layer parameters, each
// answering the interfaces the render graph asks for.
namespace JQ::testing {

// A parameter whose value is a track number, the same at every time; GetKeyframeAt ignores the
// time and the pointer it is given.
class LayerParameter : public YW::IKeyframedParameter {
 public:
  JQ_TESTING_COUNTED
  explicit LayerParameter(std::uint32_t track, std::uint32_t kind = YW::kParameterKind_Layer)
      : track(track), kind(kind) {}
  // With a single base class, one address serves for both IDs. The classes below with several
  // bases cast to the wanted base first, since a void* no longer knows which base it points at.
  void* Face(const com::GUID& iid) {
    return (iid == YW::kIID_IKeyframedParameter || iid == KWB::kIID_KWBUnknown) ? this : nullptr;
  }
  std::uint32_t GetParameterKind() const override { return kind; }
  std::int32_t GetKeyframeAt(yulmediatypes::TickTime, const void*,
                             YW::KeyframeBase& keyframe) const override {
    // The static_cast is unchecked, so the value type is compared first; 6 is the code that goes
    // with an unsigned int keyframe here. A keyframe of another type is left untouched and the
    // call still returns 0, so the result does not tell whether a value was written.
    if (keyframe.GetValueType() == 6) static_cast<YW::Keyframe<unsigned int>&>(keyframe).value = track;
    return 0;
  }
  std::uint32_t track;
  std::uint32_t kind;
};

// An effect on a clip, made in one of two ways: from a match name with keyframed parameters, or
// around an instance that draws, whose match name it takes over. The second way reads the name
// through the instance, which therefore must not be null.
class Effect : public IClipEffect {
 public:
  JQ_TESTING_COUNTED
  explicit Effect(std::string matchName, std::vector<YW::KeyframedParameterRef> parameters = {},
                  bool still = false)
      : matchName(std::move(matchName)), parameters(std::move(parameters)), still(still) {}
  // An effect drawn by `instance` with `settings`.
  Effect(VideoEffectInstanceRef instance, std::vector<EffectParameterRef> settings)
      : matchName(instance->GetMatchName().str()),
        still(false),
        instance(std::move(instance)),
        settings(std::move(settings)) {}
  void* Face(const com::GUID& iid) { return iid == KWB::kIID_KWBUnknown ? this : nullptr; }
  std::string GetMatchName() const override { return matchName; }
  bool IsStill() const override { return still; }
  std::vector<YW::KeyframedParameterRef> GetKeyframedParameters() const override { return parameters; }
  VideoEffectInstanceRef GetEffectInstance() const override { return instance; }
  // Replaces what `out` held. An effect made from a match name has no settings unless a test adds
  // them, so it empties the vector.
  void GetParameters(std::vector<EffectParameterRef>& out) const override { out = settings; }
  bool IsMuted() const override { return muted; }
  bool IsDisabled() const override { return disabled; }
  // Has to stay declared before `instance`. Members are initialised in declaration order, and the
  // second constructor reads the name from its argument before moving that argument into
  // `instance`; the other way round it would read from a moved-from reference.
  std::string matchName;
  std::vector<YW::KeyframedParameterRef> parameters;
  bool still;
  // Empty for an effect made from a match name, until a test assigns one.
  VideoEffectInstanceRef instance;
  std::vector<EffectParameterRef> settings;
  bool muted = false, disabled = false;
};

// A time remapping over a mapping of time, its keyframes told by `text`.
class TimeRemapping : public ITimeRemapping {
 public:
  JQ_TESTING_COUNTED
  TimeRemapping(YW::TimeTransformRef mapping, std::string text, bool disabled = false)
      : mapping(std::move(mapping)), text(std::move(text)), disabled(disabled) {}
  void* Face(const com::GUID& iid) {
    return (iid == kIID_ITimeRemapping || iid == KWB::kIID_KWBUnknown) ? this : nullptr;
  }
  bool IsDisabled() const override { return disabled; }
  YW::KeyframedParameterRef GetKeyframes() const override { return keyframes; }
  std::string GetKeyframesText() const override { return text; }
  // The mapping leaves as an untyped reference, so a caller has to ask it for the interface it
  // wants.
  UnknownRef GetTimeTransform() const override { return UnknownRef(mapping.Get()); }
  YW::TimeTransformRef mapping;
  std::string text;
  bool disabled;
  // Not a constructor argument: empty until a test assigns it. It is independent of `text`, and
  // nothing here keeps the two in step.
  YW::KeyframedParameterRef keyframes;
};
// A Track Matte effect pointing at `track`.
inline ClipEffectRef TrackMatte(std::uint32_t track) {
  // The one parameter has the default layer kind, so TrackMatte(2) gives an effect whose parameter
  // writes 2 into an unsigned int keyframe.
  return ClipEffectRef(
      new Effect("LW.VSTL Legacy Key Track Matte", {YW::KeyframedParameterRef(new LayerParameter(track))}));
}
// Another effect with a layer parameter pointing at `track`.
inline ClipEffectRef LayerEffect(std::uint32_t track) {
  // Carries the same parameter as TrackMatte and differs in the match name alone, so the name is
  // what tells a matte from another effect that refers to a track.
  return ClipEffectRef(new Effect("AE.Layer Blend", {YW::KeyframedParameterRef(new LayerParameter(track))}));
}

// Where a clip's media begins and how long it lasts, as given. The offset and duration are stored
// unchecked; Track::AddClip works out a fitting duration when it is given a negative one.
class Source : public IClipSource {
 public:
  JQ_TESTING_COUNTED
  Source(std::string name, yulmediatypes::TickTime offset, yulmediatypes::TickTime duration, bool still,
         bool opaque)
      : name(std::move(name)), offset(offset), duration(duration), still(still), opaque(opaque) {}
  void* Face(const com::GUID& iid) { return iid == KWB::kIID_KWBUnknown ? this : nullptr; }
  yulmediatypes::TickTime GetSourceStartOffset() const override { return offset; }
  yulmediatypes::TickTime GetSourceDuration() const override { return duration; }
  UnknownRef GetSourceObject() const override { return sourceObject; }
  std::string GetSourceName() const override { return name; }
  bool IsStill() const override { return still; }
  bool IsOpaque() const override { return opaque; }
  std::string name;
  yulmediatypes::TickTime offset, duration;
  bool still, opaque;
  // Not set by the constructor. It stays empty for an ordinary source, and Track::AddSourceClip
  // fills it in once the clip exists.
  UnknownRef sourceObject;
};

// A clip; what is left at its default answers as IClip's defaults do. It
// answers IVideoClip, and IMarkerOwner when it has markers.
class Clip : public IClip, public IVideoClip, public IMarkerOwner {
 public:
  JQ_TESTING_COUNTED
  Clip(ClipSourceRef source, std::vector<ClipEffectRef> effects)
      : source(std::move(source)), effects(std::move(effects)) {}
  void* Face(const com::GUID& iid) {
    if (iid == KWB::kIID_KWBUnknown) return static_cast<IClip*>(this);
    if (iid == kIID_IVideoClip) return static_cast<IVideoClip*>(this);
    // Offered only while there is at least one marker, so a test adds its markers before the clip
    // is asked for this interface.
    if (iid == kIID_IMarkerOwner && !markers.empty()) return static_cast<IMarkerOwner*>(this);
    return nullptr;
  }
  ClipSourceRef GetClipSource() const override { return source; }
  std::vector<ClipEffectRef> GetEffects() const override { return effects; }
  yulmediatypes::FrameRate GetFrameRate() const override { return rate; }
  double GetSpeed() const override { return speed; }
  bool IsReversed() const override { return reversed; }
  TimeRemappingRef GetTimeRemapping() const override { return remapping; }
  yulmediatypes::TickTime GetInPoint() const override { return inPoint; }
  // Falls back in two steps: a negative outPoint takes GetDuration(), which takes IClip's own
  // answer if `duration` is negative as well. With duration = 100 and outPoint = -1 the out point
  // is 100; with outPoint = 0 it is 0, because zero counts as set.
  yulmediatypes::TickTime GetOutPoint() const override { return outPoint >= 0 ? outPoint : GetDuration(); }
  yulmediatypes::TickTime GetReverseStart() const override {
    // The same fallback as the out point but independent of it: with duration = 100 and outPoint =
    // 60, an unset reverse start is still 100, not 60.
    return reverseStart >= 0 ? reverseStart : GetDuration();
  }
  yulmediatypes::TickTime GetDuration() const override {
    // The IClip:: qualifier picks the base's version. Without it the virtual call would come back
    // here and recurse without end.
    return duration >= 0 ? duration : IClip::GetDuration();
  }
  YW::TimeTransformRef GetMediaTimeTransform() const override { return mediaTimeTransform; }
  std::uint32_t GetFieldType() const override { return fieldType; }
  std::int32_t GetFrameHoldMode() const override { return holdMode; }
  bool GetFrameHoldFilters() const override { return holdFilters; }
  bool GetFrameHoldDeinterlace() const override { return holdDeinterlace; }
  bool GetReverseFieldDominance() const override { return reverseFieldDominance; }
  std::int32_t GetFieldProcessing() const override { return fieldProcessing; }
  bool GetFrameBlend() const override { return frameBlend; }
  bool GetScaleToFrameSize() const override { return scaleToFrame; }
  bool GetRemovePulldown() const override { return removePulldown; }
  bool FindMarker(const std::u16string& name, yulmediatypes::TickTime& time) const override {
    // Searches in the order the markers were added, so with two markers of the same name the first
    // one wins. `time` is written only on a match and keeps the caller's value otherwise.
    for (const auto& [markerName, markerTime] : markers)
      if (markerName == name) {
        time = markerTime;
        return true;
      }
    return false;
  }
  ClipSourceRef source;
  std::vector<ClipEffectRef> effects;
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_VideoPAL;
  double speed = 1.0;
  bool reversed = false;
  TimeRemappingRef remapping;
  // Negative: the default.
  yulmediatypes::TickTime inPoint = 0, outPoint = -1, reverseStart = -1, duration = -1;
  YW::TimeTransformRef mediaTimeTransform;
  std::uint32_t fieldType = 0;
  std::int32_t holdMode = kFrameHold_None;
  bool holdFilters = false, holdDeinterlace = false;
  bool reverseFieldDominance = false, frameBlend = false, scaleToFrame = false, removePulldown = false;
  std::int32_t fieldProcessing = 0;
  // Names with their times, in no required order. Whether this is empty also decides if Face
  // offers IMarkerOwner.
  std::vector<std::pair<std::u16string, yulmediatypes::TickTime>> markers;
};

// A transition that is placed on a track but draws nothing itself: it gives a time range and a
// match name. Clips refer to it through their head and tail.
class TransitionItem : public ITrackItem, public ITransitionTrackItem {
 public:
  JQ_TESTING_COUNTED
  TransitionItem(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                 std::string name = "AE.Cross Dissolve")
      : start(start), end(end), name(std::move(name)) {}
  void* Face(const com::GUID& iid) {
    if (iid == kIID_ITrackItem || iid == KWB::kIID_KWBUnknown) return static_cast<ITrackItem*>(this);
    if (iid == kIID_ITransitionTrackItem) return static_cast<ITransitionTrackItem*>(this);
    return nullptr;
  }
  // Not the clip kind; what marks the object as a transition is that Face answers
  // kIID_ITransitionTrackItem.
  std::int32_t GetItemKind() const override { return kItemKind_None; }
  yulmediatypes::TickTime GetStart() const override { return start; }
  yulmediatypes::TickTime GetEnd() const override { return end; }
  UnknownRef GetLinkedItem() const override {
    // The linked item is the transition itself. Going through ITrackItem gives the same pointer
    // Face gives for the root ID, so the two compare equal. The const_cast is there because the
    // getter is const while the reference takes a non-const pointer.
    return linked ? UnknownRef(static_cast<ITrackItem*>(const_cast<TransitionItem*>(this))) : UnknownRef();
  }
  std::string GetMatchName() const override { return name; }
  yulmediatypes::TickTime start, end;
  std::string name;
  // Set to false to get a transition that answers with an empty linked item.
  bool linked = true;
};
using TransitionRef = KWB::InterfaceRef<TransitionItem>;

// A clip on a track. With `shape` set it also answers IVideoSegments with
// the shape of the sequence's frames it is shown in.
class ClipItem : public ITrackItem, public IClipTrackItem, public IClipItemSource, public IVideoSegments {
 public:
  JQ_TESTING_COUNTED
  ClipItem(yulmediatypes::TickTime start, yulmediatypes::TickTime end, ClipRef clip)
      : start(start), end(end), clip(std::move(clip)) {}
  void* Face(const com::GUID& iid) {
    if (iid == kIID_ITrackItem || iid == KWB::kIID_KWBUnknown) return static_cast<ITrackItem*>(this);
    if (iid == kIID_IClipTrackItem) return static_cast<IClipTrackItem*>(this);
    if (iid == kIID_IClipItemSource) return static_cast<IClipItemSource*>(this);
    // The shape is opt-in: with `shape` false the item gives null here, whatever `bounds`,
    // `aspect` and `fieldType` hold.
    if (iid == kIID_IVideoSegments && shape) return static_cast<IVideoSegments*>(this);
    return nullptr;
  }
  yulmediatypes::FieldType GetFieldType() override { return fieldType; }
  FrameRect GetBounds() override { return bounds; }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() override { return aspect; }
  std::int32_t GetItemKind() const override { return kItemKind_Clip; }
  yulmediatypes::TickTime GetStart() const override { return start; }
  yulmediatypes::TickTime GetEnd() const override { return end; }
  ClipRef GetClip() const override { return clip; }
  bool IsDisabled() const override { return disabled; }
  // A static_cast keeps a null pointer null, so a clip without a head transition gives a reference
  // made from null. The tail works the same way.
  UnknownRef GetHeadTransition() const override { return UnknownRef(static_cast<ITrackItem*>(head.Get())); }
  UnknownRef GetTailTransition() const override { return UnknownRef(static_cast<ITrackItem*>(tail.Get())); }
  yulmediatypes::TickTime start, end;
  ClipRef clip;
  bool disabled = false;
  // Filled by Track::AddTransition. A transition between two clips is one shared object, the tail
  // of the first and the head of the second, so a change made through either clip shows in both.
  TransitionRef head, tail;
  bool shape = false;
  yulmediatypes::FieldType fieldType = yulmediatypes::kFieldType_Progressive;
  // All zero until set, and read by callers only once `shape` has made the interface available.
  FrameRect bounds{};
  yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_Square;
};
using ClipItemRef = KWB::InterfaceRef<ClipItem>;

// Owns the items placed on it and makes them through its Add methods. Each of these also returns a
// typed reference to the new item, so a test can go on to set fields the arguments do not cover.
class Track : public ITrack, public ITrackItemHolder, public ITrackItems {
 public:
  JQ_TESTING_COUNTED
  Track(std::uint32_t index, bool hidden) : index(index), hidden(hidden) {}
  void* Face(const com::GUID& iid) {
    if (iid == kIID_ITrack || iid == KWB::kIID_KWBUnknown) return static_cast<ITrack*>(this);
    if (iid == kIID_ITrackItemHolder) return static_cast<ITrackItemHolder*>(this);
    if (iid == kIID_ITrackItems) return static_cast<ITrackItems*>(this);
    return nullptr;
  }
  std::uint32_t GetTrackIndex() const override { return index; }
  bool IsTrackHidden() const override { return hidden; }
  // The integer argument is ignored. Clips and transitions come back mixed, in the order they were
  // added and not sorted by time, and `out` is replaced rather than extended.
  void GetTrackItems(std::int32_t, std::vector<UnknownRef>& out) const override { out = items; }

  // A clip of source `name` over [start, end), the source time `offset` at
  // its start, in a source `duration` long.
  ClipItemRef AddClip(yulmediatypes::TickTime start, yulmediatypes::TickTime end, const std::string& name,
                      std::vector<ClipEffectRef> effects = {}, bool opaque = false,
                      yulmediatypes::TickTime offset = 0, yulmediatypes::TickTime duration = -1,
                      bool still = false) {
    // A negative duration asks for a source that ends exactly where the clip does. A clip over
    // [100, 150) with offset 20 gets 20 + 50 = 70. A duration of 0 is kept as given.
    if (duration < 0) duration = offset + (end - start);
    ClipItemRef item(
        new ClipItem(start, end,
                     ClipRef(new Clip(ClipSourceRef(new Source(name, offset, duration, still, opaque)),
                                      std::move(effects)))));
    // The track keeps a reference to the same object it returns, so fields set on the returned
    // item later change what the track answers. The times are not checked for overlap with items
    // already there.
    items.push_back(UnknownRef(static_cast<ITrackItem*>(item.Get())));
    return item;
  }
  // A clip showing `sourceObject` (a multicam source) from source time
  // `offset` on.
  ClipItemRef AddSourceClip(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                            const std::string& name, const UnknownRef& sourceObject,
                            yulmediatypes::TickTime offset) {
    // This is the duration AddClip would work out by itself: over [0, 50) with offset 30 it is 80.
    ClipItemRef item = AddClip(start, end, name, {}, false, offset, offset + (end - start));
    // AddClip takes no source object, so it is put in afterwards through the clip's source. The
    // cast to a reference would throw std::bad_cast on another type, but AddClip has just made a
    // Source.
    dynamic_cast<Source&>(*item->clip->GetClipSource()).sourceObject = sourceObject;
    return item;
  }
  // A transition over [start, end) from `a` (tail) into `b` (head); either
  // may be missing.
  TransitionRef AddTransition(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                              const ClipItemRef& a, const ClipItemRef& b) {
    TransitionRef t(new TransitionItem(start, end));
    // A clip holds one transition at each end. A second one for the same end replaces the clip's
    // reference, while the earlier item stays in `items`. A missing clip is skipped, which leaves
    // a transition with a clip on one side only.
    if (a) a->tail = t;
    if (b) b->head = t;
    items.push_back(UnknownRef(static_cast<ITrackItem*>(t.Get())));
    return t;
  }
  std::uint32_t index;
  bool hidden;
  std::vector<UnknownRef> items;
};
using TrackRef = KWB::InterfaceRef<Track>;

// The root of the model. Tracks are added from index 0 upward, and AsUnknown gives the untyped
// reference under which the whole sequence is handed over, also as the cameras of a
// MulticamSource.
class Sequence : public ITrackGroup, public ITrackList, public ISequenceFormat {
 public:
  JQ_TESTING_COUNTED
  void* Face(const com::GUID& iid) {
    if (iid == kIID_ITrackGroup || iid == KWB::kIID_KWBUnknown) return static_cast<ITrackGroup*>(this);
    if (iid == kIID_ITrackList) return static_cast<ITrackList*>(this);
    // The width alone decides, and it starts at 0, so a new sequence offers no format. A test that
    // sets it should set the height too, which is not looked at here.
    if (iid == kIID_ISequenceFormat && width > 0) return static_cast<ISequenceFormat*>(this);
    return nullptr;
  }
  yulmediatypes::FrameRate GetFrameRate() const override { return rate; }
  std::int32_t GetFrameWidth() const override { return width; }
  std::int32_t GetFrameHeight() const override { return height; }
  std::int32_t GetPixelAspectNumerator() const override { return aspectNumerator; }
  std::int32_t GetPixelAspectDenominator() const override { return aspectDenominator; }
  std::uint32_t GetFieldType() const override { return fieldType; }
  // Answered as a sequence format while the width is set.
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_VideoPAL;
  std::int32_t width = 0, height = 0, aspectNumerator = 1, aspectDenominator = 1;
  std::uint32_t fieldType = 0;
  std::vector<UnknownRef> GetTracks() const override {
    std::vector<UnknownRef> out;
    // Built anew on each call, in index order. The vector is the caller's own, but its references
    // lead to the same tracks.
    for (const TrackRef& t : tracks) out.push_back(UnknownRef(static_cast<ITrack*>(t.Get())));
    return out;
  }
  TrackRef AddTrack(bool hidden = false) {
    // The index is the number of tracks before this one goes in: the first gets 0, the second 1.
    // It is stored in the track, so reordering `tracks` by hand does not renumber them.
    tracks.push_back(TrackRef(new Track(static_cast<std::uint32_t>(tracks.size()), hidden)));
    return tracks.back();
  }
  UnknownRef AsUnknown() const { return UnknownRef(static_cast<ITrackGroup*>(const_cast<Sequence*>(this))); }
  std::vector<TrackRef> tracks;
};
using SequenceRef = KWB::InterfaceRef<Sequence>;

// A medium; `duration` negative: it answers no duration.
class Media : public IMediaObject, public IMediaDuration {
 public:
  JQ_TESTING_COUNTED
  Media(std::string name, yulmediatypes::TickTime duration, bool still = false, bool opaque = true)
      : name(std::move(name)), duration(duration), still(still), opaque(opaque) {}
  void* Face(const com::GUID& iid) {
    if (iid == kIID_IMediaObject || iid == KWB::kIID_KWBUnknown) return static_cast<IMediaObject*>(this);
    // Zero is a duration and is answered; a negative one makes the interface unavailable, so a
    // caller never receives the negative number through a query.
    if (iid == kIID_IMediaDuration && duration >= 0) return static_cast<IMediaDuration*>(this);
    return nullptr;
  }
  std::string GetMediaName() const override { return name; }
  bool IsStill() const override { return still; }
  bool IsOpaque() const override { return opaque; }
  yulmediatypes::TickTime GetMediaDuration() const override { return duration; }
  std::string name;
  yulmediatypes::TickTime duration;
  bool still, opaque;
};

// A multicam source over the camera tracks of `cameras` (or, with
// `multicam` false, a source object that says it is none).
class MulticamSource : public IMulticamSource, public IMulticamSourceObject {
 public:
  JQ_TESTING_COUNTED
  MulticamSource(KWB::InterfaceRef<Sequence> cameras, bool multicam = true)
      : cameras(std::move(cameras)), multicam(multicam) {}
  void* Face(const com::GUID& iid) {
    // IMulticamSourceObject is not offered here; GetMulticamSource is the way to it.
    if (iid == kIID_IMulticamSource || iid == KWB::kIID_KWBUnknown)
      return static_cast<IMulticamSource*>(this);
    return nullptr;
  }
  KWB::InterfaceRef<IMulticamSourceObject> GetMulticamSource() const override {
    // One object plays both parts, so the source object is this same instance. It is returned even
    // when `multicam` is false, so a caller has to ask IsMulticam before treating it as one.
    return KWB::InterfaceRef<IMulticamSourceObject>(const_cast<MulticamSource*>(this));
  }
  bool IsMulticam() const override { return multicam; }
  std::uint32_t GetSelectedTrack() const override { return selected; }
  // The ID is ignored: whichever group is asked for, the cameras' sequence comes back. `cameras`
  // has to be set, as it is used without a test.
  UnknownRef GetTrackGroup(const com::GUID&) const override { return cameras->AsUnknown(); }
  KWB::InterfaceRef<Sequence> cameras;
  bool multicam;
  // Starts at 0, the index of the first track AddTrack makes. It is not checked against the number
  // of camera tracks.
  std::uint32_t selected = 0;
};
using MulticamSourceRef = KWB::InterfaceRef<MulticamSource>;

}  // namespace JQ::testing
