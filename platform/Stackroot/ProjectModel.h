#pragma once

#include <cstdint>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/Media.h"
#include "Stackroot/MediaTypes.h"
#include "Stackroot/Sequence.h"
#include "Stackroot/SequenceModel.h"
#include "com/Guid.h"
#include "yulcore/Guid.h"

// The parts of the back end's project model that the import library walks:
// clips and what they come from, sequences with their tracks and items,
// selections, bins and projects, and the progress of long work.
namespace JQ {

template <class T>
using Ref = KWB::InterfaceRef<T>;

// What a clip plays: ISourceItem (SequenceModel.h, with the clips, tracks
// and track items this walk shares with the render graph).
// {26C283B3-478F-40F8-8526-72D8154B77E9}
inline constexpr com::GUID kIID_IMediaSourceItem{
    0x26C283B3, 0x478F, 0x40F8, {0x85, 0x26, 0x72, 0xD8, 0x15, 0x4B, 0x77, 0xE9}};
class IMediaSourceItem : public KWB::KWBUnknown {
 public:
  virtual Ref<Deprecated::IMedia> GetMedia() = 0;
};
// {974F6731-3306-4C5E-B331-322F3CC53E3F}
inline constexpr com::GUID kIID_ISequenceSourceItem{
    0x974F6731, 0x3306, 0x4C5E, {0xB3, 0x31, 0x32, 0x2F, 0x3C, 0xC5, 0x3E, 0x3F}};
class ISequenceSourceItem : public KWB::KWBUnknown {
 public:
  virtual Ref<ISequence> GetSequence() = 0;
};

// {228373CE-7619-4BB3-9BF3-15832B224C68}: an audio stream's face that gives
// its audio source.
inline constexpr com::GUID kIID_IAudioStreamSource{
    0x228373CE, 0x7619, 0x4BB3, {0x9B, 0xF3, 0x15, 0x83, 0x2B, 0x22, 0x4C, 0x68}};
class IAudioStreamSource : public KWB::KWBUnknown {
 public:
  virtual Ref<KWB::KWBUnknown> GetAudioSource() = 0;
};

class IMasterClip : public KWB::KWBUnknown {
 public:
  virtual Ref<IClip> GetClip(const yulcore::utility::Guid& mediaType, std::int32_t index) = 0;
  // The sequence the master clip stands for; empty for a clip of media.
  virtual Ref<ISequence> GetRepresentedSequence() = 0;
};
// {7E6434CB-03E8-476C-BC7B-052DA2802105}: a clip's length.
inline constexpr com::GUID kIID_IClipDuration{
    0x7E6434CB, 0x03E8, 0x476C, {0xBC, 0x7B, 0x05, 0x2D, 0xA2, 0x80, 0x21, 0x05}};
class IClipDuration : public KWB::KWBUnknown {
 public:
  virtual yulmediatypes::TickTime GetDuration() = 0;
};

// {8119230E-B626-4278-8DD5-1D6B14EAB3F1}: what a medium says of being
// trimmed, and the link of one of its clips to the copy a trim made.
inline constexpr com::GUID kIID_IMediaTrimming{
    0x8119230E, 0xB626, 0x4278, {0x8D, 0xD5, 0x1D, 0x6B, 0x14, 0xEA, 0xB3, 0xF1}};
class IMediaTrimming : public KWB::KWBUnknown {
 public:
  // The medium's own answer, asked when its picture does not decide.
  virtual bool IsTrimmable() = 0;
  // False when any range may be cut without asking the importer.
  virtual bool HasTrimConstraints() = 0;
  // Links `clip`, from `start` for `duration`, to the trimmed copy.
  virtual bool LinkClip(const Ref<IClip>& clip, yulmediatypes::TickTime start,
                        yulmediatypes::TickTime duration, const YW::BinaryData& settings, bool video,
                        std::int32_t further) = 0;
};

// {7255E9DB-85F9-4A4C-8D02-11AB8BBB170A}: a source that says whether its
// media may be trimmed.
inline constexpr com::GUID kIID_ITrimmableSource{
    0x7255E9DB, 0x85F9, 0x4A4C, {0x8D, 0x02, 0x11, 0xAB, 0x8B, 0xBB, 0x17, 0x0A}};
class ITrimmableSource : public KWB::KWBUnknown {
 public:
  virtual bool IsTrimmable() = 0;
};

struct MasterClipUtils {
  static Ref<ISequence> GetSequence(const Ref<IMasterClip>& clip) { return clip->GetRepresentedSequence(); }
  // The medium the master clip plays (through its video clip, else its
  // audio clip); empty for a sequence or a clip without media.
  static Ref<Deprecated::IMedia> GetDeprecatedMedia(const Ref<IMasterClip>& clip);
};
class IChildClip : public KWB::KWBUnknown {
 public:
  virtual Ref<IClip> GetClip() = 0;
};

// Track items (ITrackItem, IClipTrackItem), tracks and track groups:
// SequenceModel.h. A clip item (type kTrackItemClip) answers
// IClipTrackItem.
// {CF108118-6505-4FD8-A947-F3AB27BA8658}: the items of a selection.
inline constexpr com::GUID kIID_ITrackItemList{
    0xCF108118, 0x6505, 0x4FD8, {0xA9, 0x47, 0xF3, 0xAB, 0x27, 0xBA, 0x86, 0x58}};
class ITrackItemList : public KWB::KWBUnknown {
 public:
  virtual std::vector<Ref<ITrackItem>> GetItems() = 0;
};
class ITrackItemSelection : public KWB::KWBUnknown {};

// Project items: a clip item answers IClipProjectItem, a bin
// IProjectItemContainer.
inline constexpr std::int32_t kProjectItemClip = 1;
inline constexpr std::int32_t kProjectItemBin = 2;
class IProjectItem : public KWB::KWBUnknown {
 public:
  virtual std::int32_t GetType() = 0;
};
// {5F3E2582-307A-4AF4-ADCF-DEE65B0DF1E4}
inline constexpr com::GUID kIID_IClipProjectItem{
    0x5F3E2582, 0x307A, 0x4AF4, {0xAD, 0xCF, 0xDE, 0xE6, 0x5B, 0x0D, 0xF1, 0xE4}};
class IClipProjectItem : public KWB::KWBUnknown {
 public:
  virtual Ref<IMasterClip> GetMasterClip() = 0;
};
// {8E0DE2F1-A2F2-4F6B-9C4B-81F4AFB10CA0}
inline constexpr com::GUID kIID_IProjectItemContainer{
    0x8E0DE2F1, 0xA2F2, 0x4F6B, {0x9C, 0x4B, 0x81, 0xF4, 0xAF, 0xB1, 0x0C, 0xA0}};
class IProjectItemContainer : public KWB::KWBUnknown {
 public:
  virtual std::vector<Ref<IProjectItem>> GetItems() = 0;
};
class IProjectItemSelection : public KWB::KWBUnknown {};
class IProject : public KWB::KWBUnknown {
 public:
  virtual Ref<IProjectItem> GetRootItem() = 0;
  // How the project shows video times (a yulmediatypes::TimeDisplay).
  virtual std::int32_t GetVideoTimeDisplay() { return 101; }
};

// Master clips made over media outside a project's bins.
struct MasterClipFactory {
  // A master clip whose video and audio clips (index 0) play the first of
  // `media` that has a stream of that kind, shown in `timeDisplay`; empty
  // when `media` holds none.
  static Ref<IMasterClip> CreateMasterClip(const std::vector<Ref<Deprecated::IMedia>>& media,
                                           std::int32_t timeDisplay);
};

// The progress of long work, shown to the user: ranges of steps opened
// inside one another. Step answers true when the user cancelled.
class IProgress : public KWB::KWBUnknown {
 public:
  virtual void OpenRange(std::int32_t a, std::int32_t b, std::int32_t steps, std::int32_t d) = 0;
  virtual bool Step(std::int32_t a, std::int32_t b) = 0;
  virtual void CloseRange() = 0;
};

// The object `object` answers for `iid`, or empty.
using KWB::QueryRef;

inline Ref<Deprecated::IMedia> MasterClipUtils::GetDeprecatedMedia(const Ref<IMasterClip>& clip) {
  if (!clip) return {};
  for (const com::GUID& type : {kMediaType_Video, kMediaType_Audio}) {
    const Ref<IClip> part = clip->GetClip(yulcore::utility::Guid(type), 0);
    const Ref<ISourceItem> source = part ? part->GetSourceItem() : Ref<ISourceItem>();
    const auto item = QueryRef<IMediaSourceItem>(source.Get(), kIID_IMediaSourceItem);
    if (Ref<Deprecated::IMedia> media = item ? item->GetMedia() : Ref<Deprecated::IMedia>()) return media;
  }
  return {};
}

}  // namespace JQ
