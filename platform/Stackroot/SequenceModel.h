#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/EffectInstance.h"
#include "Tapewell/Keyframe.h"
#include "Tapewell/TimeTransform.h"
#include "com/Guid.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/OpenTime.h"
#include "yulmediatypes/TickTime.h"

// The sequence model as the render graph reads it: track groups hold tracks,
// tracks hold items (clips and transitions), clips show a source with
// effects. Everything is reached by interface query.
namespace JQ {

using UnknownRef = KWB::InterfaceRef<KWB::KWBUnknown>;

// {E602A75B-E7E2-47D8-BCA9-A9BF7E72D2FC}
inline constexpr com::GUID kIID_ITrackGroup{
    0xE602A75B, 0xE7E2, 0x47D8, {0xBC, 0xA9, 0xA9, 0xBF, 0x7E, 0x72, 0xD2, 0xFC}};
// {CA40C1B8-DB43-4842-94DF-E6B80FAFAF87}
inline constexpr com::GUID kIID_ITrackList{
    0xCA40C1B8, 0xDB43, 0x4842, {0x94, 0xDF, 0xE6, 0xB8, 0x0F, 0xAF, 0xAF, 0x87}};
// {097F6201-99AE-11D5-84F2-8CF14BDE7040}
inline constexpr com::GUID kIID_ITrack{
    0x097F6201, 0x99AE, 0x11D5, {0x84, 0xF2, 0x8C, 0xF1, 0x4B, 0xDE, 0x70, 0x40}};
// {F68DCD82-8805-11D5-AF2D-9BFA89D4DDD4}
inline constexpr com::GUID kIID_ITrackItemHolder{
    0xF68DCD82, 0x8805, 0x11D5, {0xAF, 0x2D, 0x9B, 0xFA, 0x89, 0xD4, 0xDD, 0xD4}};
// {2917B008-6311-47BE-B3DD-21DF65B53E78}
inline constexpr com::GUID kIID_ITrackItems{
    0x2917B008, 0x6311, 0x47BE, {0xB3, 0xDD, 0x21, 0xDF, 0x65, 0xB5, 0x3E, 0x78}};
// {6A15D902-8739-11D5-AF2D-9B7855AD8974}
inline constexpr com::GUID kIID_ITrackItem{
    0x6A15D902, 0x8739, 0x11D5, {0xAF, 0x2D, 0x9B, 0x78, 0x55, 0xAD, 0x89, 0x74}};
// {E8035A1F-A95C-40F6-AD36-065DDF89F4D2}
inline constexpr com::GUID kIID_IClipTrackItem{
    0xE8035A1F, 0xA95C, 0x40F6, {0xAD, 0x36, 0x06, 0x5D, 0xDF, 0x89, 0xF4, 0xD2}};
// {3F0170DF-AA1A-42A9-98F7-45277C4C7FD3}
inline constexpr com::GUID kIID_ITransitionTrackItem{
    0x3F0170DF, 0xAA1A, 0x42A9, {0x98, 0xF7, 0x45, 0x27, 0x7C, 0x4C, 0x7F, 0xD3}};

// {3A6C9E52-D184-4F7B-A0E3-5B2F8C71D496}
inline constexpr com::GUID kIID_ISequenceFormat{
    0x3A6C9E52, 0xD184, 0x4F7B, {0xA0, 0xE3, 0x5B, 0x2F, 0x8C, 0x71, 0xD4, 0x96}};

// The frames of a sequence's video (answered by its track group).
class ISequenceFormat : public KWB::KWBUnknown {
 public:
  virtual yulmediatypes::FrameRate GetFrameRate() const = 0;
  virtual std::int32_t GetFrameWidth() const = 0;
  virtual std::int32_t GetFrameHeight() const = 0;
  virtual std::int32_t GetPixelAspectNumerator() const = 0;
  virtual std::int32_t GetPixelAspectDenominator() const = 0;
  virtual std::uint32_t GetFieldType() const = 0;
};

class ITrackList : public KWB::KWBUnknown {
 public:
  // The tracks, first (lowest layer) first.
  virtual std::vector<UnknownRef> GetTracks() const = 0;
};

// The track, track item and clip interfaces below are the one definition
// of each, shared by the render graph's reading of sequences and the import
// library's walk of a project (ProjectModel.h): each reader's operations
// have defaults for an object that only the other reader reaches.

// What a clip plays, as the import library asks for it: its type is
// kSourceMedia (answers IMediaSourceItem) or kSourceSequence (answers
// ISequenceSourceItem).
inline constexpr std::int32_t kSourceMedia = 1;
inline constexpr std::int32_t kSourceSequence = 2;
class ISourceItem : public KWB::KWBUnknown {
 public:
  virtual std::int32_t GetType() = 0;
};

// Transitions, like every item that is not a clip, are of kind 0.
inline constexpr std::int32_t kItemKind_None = 0;
inline constexpr std::int32_t kItemKind_Clip = 1;
// The import library's item type of a clip item.
inline constexpr std::int32_t kTrackItemClip = 1;

class ITrackItem : public KWB::KWBUnknown {
 public:
  // 0 for an item that is not a clip.
  virtual std::int32_t GetItemKind() const { return kItemKind_None; }
  // [start, end) on the sequence's timeline.
  virtual yulmediatypes::TickTime GetStart() const { return 0; }
  virtual yulmediatypes::TickTime GetEnd() const { return 0; }
  // The import library's type: kTrackItemClip for a clip item (which
  // answers IClipTrackItem).
  virtual std::int32_t GetType() { return 0; }
};

class ITrack : public KWB::KWBUnknown {
 public:
  virtual std::uint32_t GetTrackIndex() const { return 0; }
  // A hidden track's items are drawn only where another layer points at
  // the track.
  virtual bool IsTrackHidden() const { return false; }
  // The items of the kinds asked for (1: clips and transitions as placed),
  // as the import library walks them.
  virtual std::vector<KWB::InterfaceRef<ITrackItem>> GetItems(std::int32_t /*kinds*/) { return {}; }
};

// A sequence's set of tracks of one media type; the render graph reads its
// tracks through ITrackList, the import library through GetTracks.
class ITrackGroup : public KWB::KWBUnknown {
 public:
  virtual std::vector<KWB::InterfaceRef<ITrack>> GetTracks() { return {}; }
};

// What holds items (a track); answers ITrackItems.
class ITrackItemHolder : public KWB::KWBUnknown {};

class ITrackItems : public KWB::KWBUnknown {
 public:
  // The items in the track's order; `which` is 1 for every item.
  virtual void GetTrackItems(std::int32_t which, std::vector<UnknownRef>& items) const = 0;
};

// An effect applied to a clip (one component of the clip's list).
class IClipEffect : public KWB::KWBUnknown {
 public:
  virtual std::string GetMatchName() const = 0;
  // True when nothing of the effect changes with time.
  virtual bool IsStill() const = 0;
  virtual std::vector<YW::KeyframedParameterRef> GetKeyframedParameters() const = 0;
  // The instance that draws the effect, with its parameters in the
  // effect's order; empty for an effect known by its name alone.
  virtual VideoEffectInstanceRef GetEffectInstance() const { return {}; }
  virtual void GetParameters(std::vector<EffectParameterRef>& parameters) const { parameters.clear(); }
  // A muted or switched-off effect is not applied.
  virtual bool IsMuted() const { return false; }
  virtual bool IsDisabled() const { return false; }
};
using ClipEffectRef = KWB::InterfaceRef<IClipEffect>;

// What a clip shows: a stretch of a source.
class IClipSource : public KWB::KWBUnknown {
 public:
  // The source time at the item's start, and the source's whole length.
  virtual yulmediatypes::TickTime GetSourceStartOffset() const = 0;
  virtual yulmediatypes::TickTime GetSourceDuration() const = 0;
  virtual UnknownRef GetSourceObject() const = 0;
  // The source's identity, whether it is a still picture and whether its
  // picture covers the whole frame.
  virtual std::string GetSourceName() const = 0;
  virtual bool IsStill() const = 0;
  virtual bool IsOpaque() const = 0;
};
using ClipSourceRef = KWB::InterfaceRef<IClipSource>;

// {4B7E21C6-90D3-4A5F-8C12-6E0F9A3D7B58}
inline constexpr com::GUID kIID_ITimeRemapping{
    0x4B7E21C6, 0x90D3, 0x4A5F, {0x8C, 0x12, 0x6E, 0x0F, 0x9A, 0x3D, 0x7B, 0x58}};

// A clip's time remapping: keyframes of the media time shown at each clip
// time.
class ITimeRemapping : public KWB::KWBUnknown {
 public:
  // False while the remapping is on.
  virtual bool IsDisabled() const = 0;
  virtual YW::KeyframedParameterRef GetKeyframes() const = 0;
  // The keyframes as text (what tells two remappings apart).
  virtual std::string GetKeyframesText() const = 0;
  // The remapping as a mapping of time; answers YW::ITimeTransform.
  virtual UnknownRef GetTimeTransform() const = 0;
};
using TimeRemappingRef = KWB::InterfaceRef<ITimeRemapping>;

// A clip: what it shows and how it plays it. Clip times run from 0 at the
// clip's start; media times are its source's. The defaults are those of a
// clip playing its source forward at speed 1 from the source start offset.
class IClip : public KWB::KWBUnknown {
 public:
  virtual ClipSourceRef GetClipSource() const { return {}; }
  virtual std::vector<ClipEffectRef> GetEffects() const { return {}; }
  // What the clip plays, as the import library asks for it.
  virtual KWB::InterfaceRef<ISourceItem> GetSourceItem() { return {}; }

  virtual yulmediatypes::FrameRate GetFrameRate() const { return yulmediatypes::kFrameRate_Zero; }
  // 1.0 is normal speed; a reversed clip says so apart from its speed.
  virtual double GetSpeed() const { return 1.0; }
  virtual bool IsReversed() const { return false; }
  // Empty: the clip has none.
  virtual TimeRemappingRef GetTimeRemapping() const { return {}; }
  // The media time at the clip's start.
  virtual yulmediatypes::TickTime GetMediaStart() const { return GetClipSource()->GetSourceStartOffset(); }
  // The clip times frame holds of the in and out points keep.
  virtual yulmediatypes::TickTime GetInPoint() const { return 0; }
  virtual yulmediatypes::TickTime GetOutPoint() const { return GetDuration(); }
  virtual yulmediatypes::TickTime GetMediaDuration() const { return GetClipSource()->GetSourceDuration(); }
  // The clip time from which a reversed clip plays backwards.
  virtual yulmediatypes::TickTime GetReverseStart() const { return GetDuration(); }
  virtual yulmediatypes::TickTime GetDuration() const {
    const ClipSourceRef source = GetClipSource();
    // An endless source (kTime_Max long) keeps its open end.
    return yulmediatypes::SaturatingSubtract(source->GetSourceDuration(), source->GetSourceStartOffset());
  }
  // The mapping of media times to clip times, when the clip has one.
  virtual YW::TimeTransformRef GetMediaTimeTransform() const { return {}; }
};
using ClipRef = KWB::InterfaceRef<IClip>;

// {2D9A6F14-7C3B-4E80-A5D1-93B6E0C4F27A}
inline constexpr com::GUID kIID_IVideoClip{
    0x2D9A6F14, 0x7C3B, 0x4E80, {0xA5, 0xD1, 0x93, 0xB6, 0xE0, 0xC4, 0xF2, 0x7A}};

// A frame hold: none, the in point, the out point (its last frame) or the
// marker named "0".
inline constexpr std::int32_t kFrameHold_None = 0;
inline constexpr std::int32_t kFrameHold_InPoint = 1;
inline constexpr std::int32_t kFrameHold_OutPoint = 2;
inline constexpr std::int32_t kFrameHold_Marker = 3;

// What a clip of pictures says besides (answered by the clip).
class IVideoClip : public KWB::KWBUnknown {
 public:
  // 1 or 2: interlaced.
  virtual std::uint32_t GetFieldType() const = 0;
  virtual std::int32_t GetFrameHoldMode() const = 0;
  // The hold keeps the effects at the held instant too.
  virtual bool GetFrameHoldFilters() const = 0;
  virtual bool GetFrameHoldDeinterlace() const = 0;
  // The field and frame options: the fields swapped, 1 interlace
  // consecutive frames, 2 deinterlace, 3 remove flicker; frames blended
  // when the speed changes; the picture scaled to the frame; the stream's
  // pulldown removed.
  virtual bool GetReverseFieldDominance() const { return false; }
  virtual std::int32_t GetFieldProcessing() const { return 0; }
  virtual bool GetFrameBlend() const { return false; }
  virtual bool GetScaleToFrameSize() const { return false; }
  virtual bool GetRemovePulldown() const { return false; }
};

// {5E83C0A7-1F46-4B9D-B270-C8D14A6E395F}
inline constexpr com::GUID kIID_IMarkerOwner{
    0x5E83C0A7, 0x1F46, 0x4B9D, {0xB2, 0x70, 0xC8, 0xD1, 0x4A, 0x6E, 0x39, 0x5F}};

// The markers of a clip (answered by the clip when it has some).
class IMarkerOwner : public KWB::KWBUnknown {
 public:
  // True with the media time of the marker named `name`.
  virtual bool FindMarker(const std::u16string& name, yulmediatypes::TickTime& time) const = 0;
};

class IClipTrackItem : public KWB::KWBUnknown {
 public:
  virtual ClipRef GetClip() const { return {}; }
  virtual bool IsDisabled() const { return false; }
  // Links to the transitions at the clip's start and end; either may be
  // empty.
  virtual UnknownRef GetHeadTransition() const { return {}; }
  virtual UnknownRef GetTailTransition() const { return {}; }
  // The clip, as the import library asks for it.
  virtual ClipRef GetItemClip() { return {}; }
};

// A transition item (which also answers ITrackItem).
class ITransitionTrackItem : public KWB::KWBUnknown {
 public:
  // The item the link stands for; empty for a dangling link.
  virtual UnknownRef GetLinkedItem() const = 0;
  virtual std::string GetMatchName() const = 0;
};

}  // namespace JQ

// Single sources, each rendered by one node over one segment.
namespace JQ {

// {064EC681-9BA6-11D5-AF2D-9CA32C7D6164}
inline constexpr com::GUID kIID_IClipItemSource{
    0x064EC681, 0x9BA6, 0x11D5, {0xAF, 0x2D, 0x9C, 0xA3, 0x2C, 0x7D, 0x61, 0x64}};
// {C8C4F0D8-B583-4F64-83AE-208E8D5BC09C}
inline constexpr com::GUID kIID_IMediaObject{
    0xC8C4F0D8, 0xB583, 0x4F64, {0x83, 0xAE, 0x20, 0x8E, 0x8D, 0x5B, 0xC0, 0x9C}};
// {FC43A200-2BA6-4E99-A642-3A9B538CD72D}
inline constexpr com::GUID kIID_IMediaDuration{
    0xFC43A200, 0x2BA6, 0x4E99, {0xA6, 0x42, 0x3A, 0x9B, 0x53, 0x8C, 0xD7, 0x2D}};

// A clip item seen as a source of its own (it also answers ITrackItem and
// IClipTrackItem).
class IClipItemSource : public KWB::KWBUnknown {};

// A medium: its identity and picture.
class IMediaObject : public KWB::KWBUnknown {
 public:
  virtual std::string GetMediaName() const = 0;
  virtual bool IsStill() const = 0;
  virtual bool IsOpaque() const = 0;
};
class IMediaDuration : public KWB::KWBUnknown {
 public:
  virtual yulmediatypes::TickTime GetMediaDuration() const = 0;
};

}  // namespace JQ

// Multicam sources: a clip's source object may be a group of camera tracks.
namespace JQ {

// {974F6731-3306-4C5E-B331-322F3CC53E3F}
inline constexpr com::GUID kIID_IMulticamSource{
    0x974F6731, 0x3306, 0x4C5E, {0xB3, 0x31, 0x32, 0x2F, 0x3C, 0xC5, 0x3E, 0x3F}};

// The camera tracks of a multicam source.
class IMulticamSourceObject : public KWB::KWBUnknown {
 public:
  // The track group of `mediaType` (Tapewell's media type ids).
  virtual UnknownRef GetTrackGroup(const com::GUID& mediaType) const = 0;
};

class IMulticamSource : public KWB::KWBUnknown {
 public:
  virtual KWB::InterfaceRef<IMulticamSourceObject> GetMulticamSource() const = 0;
  virtual bool IsMulticam() const = 0;
  // The camera track (its index in the source's video tracks) a clip of
  // the source shows by itself.
  virtual std::uint32_t GetSelectedTrack() const { return 0; }
};

}  // namespace JQ
