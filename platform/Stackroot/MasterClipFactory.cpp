/*
 * Builds a master clip from a list of media by taking at most one video clip and one audio clip
 * out of it. CreateMasterClip asks the media for their streams and wraps a chosen medium in a
 * MediaClip, which holds a MediaSource, which holds the medium, so references run one way, from
 * the master clip down. After construction nothing in these objects changes but their reference
 * counts.
 */
#include <atomic>
#include <utility>

#include "KWBFoundation/RefCounted.h"
#include "Stackroot/ProjectModel.h"

namespace JQ {
namespace {

// The source of a clip of media: the medium itself.
class MediaSource final : public ISourceItem, public IMediaSourceItem {
 public:
  explicit MediaSource(Ref<Deprecated::IMedia> media) : media_(std::move(media)) {}
  std::int32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::int32_t Release() override {
    const std::int32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // `left` is a local copy because count_ is gone once the object deletes itself.
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    // The two interfaces are separate bases that can sit at different addresses, so the pointer is
    // cast to the face asked for before it becomes a void*.
    if (iid == kIID_IMediaSourceItem) {
      *object = static_cast<IMediaSourceItem*>(this);
    } else if (iid == KWB::kIID_KWBUnknown) {
      *object = static_cast<ISourceItem*>(this);
    } else {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    AddRef();
    return 0;
  }
  std::int32_t GetType() override { return kSourceMedia; }
  Ref<Deprecated::IMedia> GetMedia() override { return media_; }

 private:
  Ref<Deprecated::IMedia> media_;
  // Starts at zero, so the first Ref to take the object brings the count to one.
  std::atomic<std::int32_t> count_{0};
};

class MediaClip final : public KWB::RefCounted<IClip> {
 public:
  explicit MediaClip(Ref<Deprecated::IMedia> media)
      : source_(static_cast<ISourceItem*>(new MediaSource(std::move(media)))) {}
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid != KWB::kIID_KWBUnknown) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    AddRef();
    *object = static_cast<IClip*>(this);
    return 0;
  }
  Ref<ISourceItem> GetSourceItem() override { return source_; }

 private:
  Ref<ISourceItem> source_;
};

class MediaMasterClip final : public KWB::RefCounted<IMasterClip> {
 public:
  MediaMasterClip(Ref<IClip> video, Ref<IClip> audio, std::int32_t timeDisplay)
      : video_(std::move(video)), audio_(std::move(audio)), timeDisplay_(timeDisplay) {}
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid != KWB::kIID_KWBUnknown) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    AddRef();
    *object = static_cast<IMasterClip*>(this);
    return 0;
  }
  Ref<IClip> GetClip(const yulcore::utility::Guid& mediaType, std::int32_t index) override {
    // There is one clip per media type, so an index other than 0 finds nothing.
    if (index != 0) return {};
    if (mediaType == yulcore::utility::Guid(kMediaType_Video)) return video_;
    if (mediaType == yulcore::utility::Guid(kMediaType_Audio)) return audio_;
    return {};
  }
  Ref<ISequence> GetRepresentedSequence() override { return {}; }
  std::int32_t GetTimeDisplay() const { return timeDisplay_; }

 private:
  Ref<IClip> video_;
  Ref<IClip> audio_;
  std::int32_t timeDisplay_;
};

}  // namespace

Ref<IMasterClip> MasterClipFactory::CreateMasterClip(const std::vector<Ref<Deprecated::IMedia>>& media,
                                                     std::int32_t timeDisplay) {
  Ref<IClip> video, audio;
  for (const auto& medium : media) {
    if (!medium) continue;
    // The first medium with the type wins. For a null entry, an audio-only medium and one with
    // both types, audio comes from the second and video from the third.
    if (!video && medium->GetStream(yulcore::utility::Guid(kMediaType_Video)))
      video = Ref<IClip>(new MediaClip(medium));
    if (!audio && medium->GetStream(yulcore::utility::Guid(kMediaType_Audio)))
      audio = Ref<IClip>(new MediaClip(medium));
  }
  if (!video && !audio) return {};
  return Ref<IMasterClip>(new MediaMasterClip(std::move(video), std::move(audio), timeDisplay));
}

}  // namespace JQ
