#pragma once

// Hand-built project models for tests of code that walks clips, sequences
// and projects: each object answers the interfaces of its kind, and the
// progress object records its calls.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Soundmill/AudioSourceFileRun.h"
#include "Stackroot/MediaMetaData.h"
#include "Stackroot/ProjectModel.h"
#include "Tapewell/Source.h"

namespace stackroot_testing {

template <class T>
using Ref = KWB::InterfaceRef<T>;

// Reference counting and interface lookup for a fake of several faces.
template <class... Faces>
class Fake : public Faces... {
 public:
  // Objects must live on the heap, as `Make` arranges, because the matching `Release` ends in
  // `delete this`.
  std::int32_t AddRef() override { return ++count_; }
  std::int32_t Release() override {
    // The result is kept in a local because `count_` no longer exists once the object has deleted
    // itself.
    const std::int32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  // Stores the answer before testing it, so `*object` is null whenever the lookup fails. On
  // success the caller owns one added reference and must release it.
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    *object = Answer(iid);
    if (*object == nullptr) return KWB::kResult_NoInterface;
    AddRef();
    return 0;
  }

 protected:
  // Returns the pointer for `iid`, or null to refuse it. It must already be cast to the interface
  // asked for: with several bases each face has its own address, and the `void*` loses the type
  // that would adjust it. It must not add a reference, since `QueryInterface` does that.
  virtual void* Answer(const com::GUID& iid) = 0;

 private:
  // A new object has no owner yet. One AddRef takes this to 1, and the Release that follows brings
  // it to 0 and deletes the object.
  std::atomic<std::int32_t> count_{0};
};

template <class T, class... Args>
Ref<T> Make(Args&&... args) {
  // The result keeps the concrete type `T`, so a test can still set the fake's public fields
  // before or after passing it on through `As`.
  return Ref<T>(new T(std::forward<Args>(args)...));
}
// The same object seen through one of its faces.
template <class I, class T>
Ref<I> As(const Ref<T>& object) {
  // A compile-time cast that never asks `QueryInterface`, so it also works for faces that an
  // object's `Answer` refuses, such as a `Clip` seen as `IClip`.
  return Ref<I>(static_cast<I*>(object.Get()));
}

class Progress final : public Fake<JQ::IProgress> {
 public:
  // Only the step count is written down, so a range of 5 steps appears as "open 5".
  void OpenRange(std::int32_t, std::int32_t, std::int32_t steps, std::int32_t) override {
    calls.push_back("open " + std::to_string(steps));
  }
  bool Step(std::int32_t, std::int32_t) override {
    calls.push_back("step");
    // Answers true from call number `cancelAtStep` onwards. With 2, the first call makes `steps` 1
    // and answers false, the second makes it 2 and answers true, and later calls stay true. With 0
    // the test stops before the increment, so `steps` remains 0.
    return cancelAtStep > 0 && ++steps >= cancelAtStep;
  }
  void CloseRange() override { calls.push_back("close"); }
  std::vector<std::string> calls;
  int cancelAtStep = 0;  // 0: never
  // Not reset by `OpenRange` or `CloseRange`, so the count towards `cancelAtStep` runs across
  // ranges.
  int steps = 0;

 protected:
  void* Answer(const com::GUID&) override { return nullptr; }
};

// A file-backed audio source whose work ends when it is run (or never).
class AudioFile final : public Fake<KZ::IAudioSourceFileRun> {
 public:
  explicit AudioFile(bool finished) : finished(finished) {}
  bool IsFinished(bool) override { return finished; }
  // Returns 0 whatever happens, even when the file stays unfinished; callers learn the outcome
  // from `IsFinished`.
  std::int32_t RunToCompletion(YW::IAbort*, const KWB::ImmutableString&) override {
    ++runs;
    // The hook runs after the count is raised but before `finished` changes, so it sees the state
    // from before this run. A value it gives `finished` itself is overwritten on the next line.
    if (onRun) onRun();
    finished = finishWhenRun;
    return 0;
  }
  bool finished;
  // Copied into `finished` by each run. When false, a file that was built as finished turns
  // unfinished once it is run.
  bool finishWhenRun = true;
  int runs = 0;
  std::function<void()> onRun;

 protected:
  void* Answer(const com::GUID& iid) override {
    return iid == KZ::kIID_IAudioSourceFileRun ? static_cast<KZ::IAudioSourceFileRun*>(this) : nullptr;
  }
};

class Stream final : public Fake<JQ::IAudioStreamSource> {
 public:
  // The source is held as a plain KWBUnknown, so code under test has to query it for the audio
  // interface it wants.
  explicit Stream(Ref<KWB::KWBUnknown> source) : source_(std::move(source)) {}
  Ref<KWB::KWBUnknown> GetAudioSource() override { return source_; }

 protected:
  void* Answer(const com::GUID& iid) override {
    return iid == JQ::kIID_IAudioStreamSource ? static_cast<JQ::IAudioStreamSource*>(this) : nullptr;
  }

 private:
  Ref<KWB::KWBUnknown> source_;
};

// Media information with one audio stream (or none) and a pending state.
class MediaInfo final : public Fake<JQ::Deprecated::IMediaInfo> {
 public:
  explicit MediaInfo(Ref<KWB::KWBUnknown> audioStream) : audio_(std::move(audioStream)) {}
  // The media type is ignored: with an audio stream present, a question about video is also
  // answered with 1, and `GetStream` hands out that same stream for any type and index.
  std::int32_t GetStreamCount(const yulcore::utility::Guid&) override { return audio_ ? 1 : 0; }
  Ref<KWB::KWBUnknown> GetStream(const yulcore::utility::Guid&, std::int32_t) override { return audio_; }
  std::int32_t GetStreamFileCount() override { return 1; }
  void GetStreamIndices(std::int32_t, std::int32_t*, std::int32_t*) override {}
  yulcore::utility::Guid GetImplementationID() override { return {}; }
  std::u16string GetMediaPath() override { return path; }
  std::u16string GetFilePath(std::int32_t) override { return {}; }
  KWB::ImmutableString GetStation() override { return {}; }
  YW::BinaryData GetSourceKey() override { return sourceKey; }
  std::int32_t GetSource(const yulcore::utility::Guid&, std::int32_t, const YW::BinaryData&,
                         const yulmediatypes::FrameRate&, const std::u16string&,
                         Ref<KWB::KWBUnknown>&) override {
    // Fails without touching the output reference.
    return -1;
  }
  std::int32_t GetMediaInfoReference(Ref<JQ::Deprecated::IMediaInfo>& self) override {
    // The caller receives a counted reference to this very object, not a copy, so later changes to
    // its fields show through it.
    self = Ref<JQ::Deprecated::IMediaInfo>(this);
    return 0;
  }
  bool HasSetup() override { return false; }
  bool CanValidatePrefs() override { return false; }
  bool CanSetupOnDblClick() override { return false; }
  std::int32_t CreateNewFileForSequence(const YW::BinaryData&, JQ::DependencyMap&, std::int32_t,
                                        const Ref<JQ::ISequence>&, yulmediatypes::TickTime, std::int32_t,
                                        std::u16string*) override {
    return -1;
  }
  // Evaluated afresh on each call, so a test can let the state change between two questions.
  bool IsPending() override { return pending(); }
  bool IsValid() override { return true; }
  void CopyRecordData(const void*, YW::BinaryData&) override {}
  YW::BinaryData GetStreamSourceKey() override { return {}; }
  std::u16string GetFileDescription(std::int32_t) override { return {}; }
  std::int32_t GetStreamGroupCount() override { return 1; }

  // Has a default because calling an empty std::function throws. A function that captures a `Ref`
  // to this same object would keep the object alive for good.
  std::function<bool()> pending = [] { return false; };
  // The file's path and identity key.
  std::u16string path;
  YW::BinaryData sourceKey;
  // Answered for kIID_IMediaMetaData when set.
  Ref<JQ::Deprecated::IMediaMetaData> metadata;

  // Replaces the base lookup because the metadata is a separate object with its own count. Going
  // through `Answer` would add the reference to this object, while the caller's later Release
  // would go to the metadata. Every other id is refused, KWBUnknown included.
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == JQ::Deprecated::kIID_IMediaMetaData && metadata) {
      metadata->AddRef();
      *object = metadata.Get();
      return 0;
    }
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }

 protected:
  // Needed only because the base declares it pure; the `QueryInterface` above does not call it.
  void* Answer(const com::GUID&) override { return nullptr; }

 private:
  Ref<KWB::KWBUnknown> audio_;
};

class Media final : public Fake<JQ::Deprecated::IMedia> {
 public:
  explicit Media(Ref<JQ::Deprecated::IMediaInfo> info) : info_(std::move(info)) {}
  // Only the video type yields a stream here. Audio is reached through `GetMediaInfo` and its
  // `GetStream`.
  Ref<KWB::KWBUnknown> GetStream(const yulcore::utility::Guid& type) override {
    return type == yulcore::utility::Guid(JQ::kMediaType_Video) ? video : Ref<KWB::KWBUnknown>();
  }
  // The video stream handed out, when set.
  Ref<KWB::KWBUnknown> video;
  yulmediatypes::TickTime GetStartTime() override { return {}; }
  Ref<JQ::Deprecated::IMediaInfo> GetMediaInfo() override { return info_; }
  std::int32_t GetStreamGroup() override { return 0; }

 protected:
  // A medium answers as one, so a clip can show it.
  void* Answer(const com::GUID& iid) override {
    // Both ids give the same pointer, so this medium can be found from a plain KWBUnknown.
    if (iid == JQ::Deprecated::kIID_IMedia || iid == KWB::kIID_KWBUnknown)
      return static_cast<JQ::Deprecated::IMedia*>(this);
    return nullptr;
  }

 private:
  Ref<JQ::Deprecated::IMediaInfo> info_;
};

// A clip's source: media or a sequence.
class Source final : public Fake<JQ::ISourceItem, JQ::IMediaSourceItem, JQ::ISequenceSourceItem> {
 public:
  explicit Source(Ref<JQ::Deprecated::IMedia> media) : media_(std::move(media)) {}
  explicit Source(Ref<JQ::ISequence> sequence) : sequence_(std::move(sequence)) {}
  // Decided by `media_` alone, so a source built from an empty reference of either kind reports
  // itself as a sequence.
  std::int32_t GetType() override { return media_ ? JQ::kSourceMedia : JQ::kSourceSequence; }
  Ref<JQ::Deprecated::IMedia> GetMedia() override { return media_; }
  Ref<JQ::ISequence> GetSequence() override { return sequence_; }

 protected:
  void* Answer(const com::GUID& iid) override {
    // The class derives from both source interfaces, so these guards are what keep a media source
    // from also answering as a sequence, and the reverse.
    if (iid == JQ::kIID_IMediaSourceItem && media_) return static_cast<JQ::IMediaSourceItem*>(this);
    if (iid == JQ::kIID_ISequenceSourceItem && sequence_) return static_cast<JQ::ISequenceSourceItem*>(this);
    return nullptr;
  }

 private:
  Ref<JQ::Deprecated::IMedia> media_;
  Ref<JQ::ISequence> sequence_;
};

class Clip final : public Fake<JQ::IClip> {
 public:
  explicit Clip(Ref<JQ::ISourceItem> source) : source_(std::move(source)) {}
  Ref<JQ::ISourceItem> GetSourceItem() override { return source_; }

 protected:
  void* Answer(const com::GUID&) override { return nullptr; }

 private:
  Ref<JQ::ISourceItem> source_;
};

// A clip of media whose audio comes from `audio` (no audio stream when
// empty).
inline Ref<JQ::IClip> MediaClip(const Ref<KWB::KWBUnknown>& audio, Ref<MediaInfo>* info = nullptr) {
  // Without audio the media information gets an empty reference, which makes its stream count 0.
  auto made = Make<MediaInfo>(audio ? As<KWB::KWBUnknown>(Make<Stream>(audio)) : Ref<KWB::KWBUnknown>());
  // Hands back the same object the clip will hold, so setting `pending`, `path` or `metadata` on
  // it afterwards affects the finished clip.
  if (info != nullptr) *info = made;
  auto media = Make<Media>(As<JQ::Deprecated::IMediaInfo>(made));
  return As<JQ::IClip>(Make<Clip>(As<JQ::ISourceItem>(Make<Source>(As<JQ::Deprecated::IMedia>(media)))));
}

class TrackItem final : public Fake<JQ::ITrackItem, JQ::IClipTrackItem> {
 public:
  explicit TrackItem(Ref<JQ::IClip> clip, std::int32_t type = JQ::kTrackItemClip)
      : clip_(std::move(clip)), type_(type) {}
  std::int32_t GetType() override { return type_; }
  Ref<JQ::IClip> GetItemClip() override { return clip_; }

 protected:
  void* Answer(const com::GUID& iid) override {
    // An item of another type refuses the clip interface even if it was given a clip, so code that
    // queries before use passes over it.
    return iid == JQ::kIID_IClipTrackItem && type_ == JQ::kTrackItemClip
               ? static_cast<JQ::IClipTrackItem*>(this)
               : nullptr;
  }

 private:
  Ref<JQ::IClip> clip_;
  std::int32_t type_;
};

class Track final : public Fake<JQ::ITrack> {
 public:
  explicit Track(std::vector<Ref<JQ::ITrackItem>> items) : items_(std::move(items)) {}
  // The argument is ignored: the whole list is returned whichever items were asked for. It is a
  // copy, so changing it leaves the track alone.
  std::vector<Ref<JQ::ITrackItem>> GetItems(std::int32_t) override { return items_; }

 protected:
  void* Answer(const com::GUID&) override { return nullptr; }

 private:
  std::vector<Ref<JQ::ITrackItem>> items_;
};

class TrackGroup final : public Fake<JQ::ITrackGroup> {
 public:
  explicit TrackGroup(std::vector<Ref<JQ::ITrack>> tracks) : tracks_(std::move(tracks)) {}
  std::vector<Ref<JQ::ITrack>> GetTracks() override { return tracks_; }

 protected:
  void* Answer(const com::GUID&) override { return nullptr; }

 private:
  std::vector<Ref<JQ::ITrack>> tracks_;
};

// A sequence with an audio and a video track group (each may be left out).
class Sequence final : public Fake<JQ::ISequence> {
 public:
  Sequence(Ref<JQ::ITrackGroup> audio, Ref<JQ::ITrackGroup> video)
      : audio_(std::move(audio)), video_(std::move(video)) {}
  Ref<JQ::ITrackGroup> GetTrackGroup(const yulcore::utility::Guid& mediaType) override {
    // Any type other than audio gets the video group. A group that was left out comes back as an
    // empty reference.
    return mediaType.Value() == JQ::kMediaType_Audio ? audio_ : video_;
  }

 protected:
  void* Answer(const com::GUID&) override { return nullptr; }

 private:
  Ref<JQ::ITrackGroup> audio_;
  Ref<JQ::ITrackGroup> video_;
};

// Tracks of clip items, as lists of clips.
inline Ref<JQ::ITrackGroup> Tracks(const std::vector<std::vector<Ref<JQ::IClip>>>& tracks) {
  std::vector<Ref<JQ::ITrack>> made;
  for (const auto& clips : tracks) {
    std::vector<Ref<JQ::ITrackItem>> items;
    for (const auto& clip : clips) items.push_back(As<JQ::ITrackItem>(Make<TrackItem>(clip)));
    made.push_back(As<JQ::ITrack>(Make<Track>(items)));
  }
  return As<JQ::ITrackGroup>(Make<TrackGroup>(made));
}

// A clip playing a sequence.
inline Ref<JQ::IClip> SequenceClip(const Ref<Sequence>& sequence) {
  // The cast to `ISequence` selects the sequence constructor of `Source`, which is what makes the
  // clip's source report `kSourceSequence`.
  return As<JQ::IClip>(Make<Clip>(As<JQ::ISourceItem>(Make<Source>(As<JQ::ISequence>(sequence)))));
}

class MasterClip final : public Fake<JQ::IMasterClip> {
 public:
  explicit MasterClip(Ref<JQ::IClip> audio, Ref<JQ::ISequence> sequence = {})
      : audio_(std::move(audio)), sequence_(std::move(sequence)) {}
  // The same clip is returned for every media type and index.
  Ref<JQ::IClip> GetClip(const yulcore::utility::Guid&, std::int32_t) override { return audio_; }
  Ref<JQ::ISequence> GetRepresentedSequence() override { return sequence_; }

 protected:
  void* Answer(const com::GUID&) override { return nullptr; }

 private:
  Ref<JQ::IClip> audio_;
  Ref<JQ::ISequence> sequence_;
};

// A project item: a clip item or a bin; a bin, a project item selection and
// a project's root are all containers.
class ProjectItem final : public Fake<JQ::IProjectItem, JQ::IClipProjectItem, JQ::IProjectItemContainer,
                                      JQ::IProjectItemSelection> {
 public:
  explicit ProjectItem(Ref<JQ::IMasterClip> clip) : clip_(std::move(clip)) {}
  explicit ProjectItem(std::vector<Ref<JQ::IProjectItem>> items) : items_(std::move(items)) {}
  // The clip decides the kind: an item built from an empty clip reference counts as a bin, and a
  // bin without items is still a bin.
  std::int32_t GetType() override { return clip_ ? JQ::kProjectItemClip : JQ::kProjectItemBin; }
  Ref<JQ::IMasterClip> GetMasterClip() override { return clip_; }
  std::vector<Ref<JQ::IProjectItem>> GetItems() override { return items_; }

 protected:
  void* Answer(const com::GUID& iid) override {
    // Exactly one of the two ids is answered, matching `GetType`. The selection interface is not
    // offered by lookup, so a test must pass the item as a selection through `As`.
    if (iid == JQ::kIID_IClipProjectItem && clip_) return static_cast<JQ::IClipProjectItem*>(this);
    if (iid == JQ::kIID_IProjectItemContainer && !clip_) return static_cast<JQ::IProjectItemContainer*>(this);
    return nullptr;
  }

 private:
  Ref<JQ::IMasterClip> clip_;
  std::vector<Ref<JQ::IProjectItem>> items_;
};

class Project final : public Fake<JQ::IProject> {
 public:
  explicit Project(Ref<JQ::IProjectItem> root) : root_(std::move(root)) {}
  Ref<JQ::IProjectItem> GetRootItem() override { return root_; }

 protected:
  void* Answer(const com::GUID&) override { return nullptr; }

 private:
  Ref<JQ::IProjectItem> root_;
};

// A medium that may be trimmed: what it says of itself and the links asked
// of it, over `info`, with `video` as its picture stream.
class TrimmableMedia final : public Fake<JQ::Deprecated::IMedia, JQ::IMediaTrimming> {
 public:
  TrimmableMedia(Ref<JQ::Deprecated::IMediaInfo> info, Ref<KWB::KWBUnknown> video)
      : info_(std::move(info)), video_(std::move(video)) {}
  Ref<KWB::KWBUnknown> GetStream(const yulcore::utility::Guid& type) override {
    return type == yulcore::utility::Guid(JQ::kMediaType_Video) ? video_ : Ref<KWB::KWBUnknown>();
  }
  yulmediatypes::TickTime GetStartTime() override { return {}; }
  Ref<JQ::Deprecated::IMediaInfo> GetMediaInfo() override { return info_; }
  std::int32_t GetStreamGroup() override { return 0; }
  bool IsTrimmable() override { return trimmable; }
  bool HasTrimConstraints() override { return constraints; }
  // Records the request before answering, so links refused through `linkAnswer` are in the list
  // too. The binary data and the last number are not kept.
  bool LinkClip(const Ref<JQ::IClip>& clip, yulmediatypes::TickTime start, yulmediatypes::TickTime duration,
                const YW::BinaryData&, bool video, std::int32_t) override {
    links.push_back({clip.Get(), start, duration, video});
    return linkAnswer;
  }

  struct Link {
    // Not counted: it identifies the clip but does not keep it alive, so the test must hold its
    // own reference for as long as it uses this pointer.
    JQ::IClip* clip;
    yulmediatypes::TickTime start, duration;
    bool video;
  };
  bool trimmable = false;
  bool constraints = false;
  bool linkAnswer = true;
  std::vector<Link> links;

 protected:
  void* Answer(const com::GUID& iid) override {
    // Only the trimming interface can be looked up; unlike `Media`, this one refuses even the ids
    // of `IMedia` and KWBUnknown. Use `As` to hand it over as a medium.
    return iid == JQ::kIID_IMediaTrimming ? static_cast<JQ::IMediaTrimming*>(this) : nullptr;
  }

 private:
  Ref<JQ::Deprecated::IMediaInfo> info_;
  Ref<KWB::KWBUnknown> video_;
};

// A picture stream that tells its source state and, when `own` is set,
// whether it may be trimmed.
class TrimmableStream final : public Fake<JQ::ITrimmableSource, YW::ISource> {
 public:
  // `own` has three cases: 1 offers `ITrimmableSource` and answers true, 0 offers it and answers
  // false, and -1 refuses the interface, leaving `GetSourceState` as the thing to judge by.
  TrimmableStream(std::uint32_t state, int own) : state_(state), own_(own) {}
  bool IsTrimmable() override { return own_ > 0; }
  yulmediatypes::TickTime GetDuration() override { return 0; }
  std::uint32_t GetSourceState() override { return state_; }
  Ref<KWB::KWBUnknown> GetSourceObject() override { return {}; }

 protected:
  void* Answer(const com::GUID& iid) override {
    if (iid == JQ::kIID_ITrimmableSource && own_ >= 0) return static_cast<JQ::ITrimmableSource*>(this);
    if (iid == YW::kIID_ISource) return static_cast<YW::ISource*>(this);
    return nullptr;
  }

 private:
  std::uint32_t state_;
  int own_;  // -1: no answer of its own
};

// A clip of a medium that knows its length.
class TimedClip final : public Fake<JQ::IClip, JQ::IClipDuration> {
 public:
  // The medium is wrapped in a `Source` once, so every `GetSourceItem` call returns the same
  // object.
  TimedClip(Ref<JQ::Deprecated::IMedia> media, yulmediatypes::TickTime duration)
      : source_(As<JQ::ISourceItem>(Make<Source>(std::move(media)))), duration_(duration) {}
  Ref<JQ::ISourceItem> GetSourceItem() override { return source_; }
  yulmediatypes::TickTime GetDuration() override { return duration_; }

 protected:
  void* Answer(const com::GUID& iid) override {
    // This interface is what sets it apart from `Clip`, which refuses every lookup and so reports
    // no length.
    return iid == JQ::kIID_IClipDuration ? static_cast<JQ::IClipDuration*>(this) : nullptr;
  }

 private:
  Ref<JQ::ISourceItem> source_;
  yulmediatypes::TickTime duration_;
};

}  // namespace stackroot_testing
