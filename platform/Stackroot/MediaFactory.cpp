#include "KWBFoundation/RefCounted.h"
#include "Stackroot/Media.h"
#include "Stackroot/VideoSource.h"

namespace JQ::Deprecated {

namespace {

class FileMedia final : public KWB::RefCounted<IMedia> {
 public:
  FileMedia(KWB::InterfaceRef<IMediaInfo> info, YW::BinaryData privateData, DependencyMap metadata,
            bool ignoreVideo, bool ignoreAudio, std::int32_t streamIndex, std::int32_t streamGroup)
      : info_(std::move(info)),
        privateData_(std::move(privateData)),
        metadata_(std::move(metadata)),
        ignoreVideo_(ignoreVideo),
        ignoreAudio_(ignoreAudio),
        streamIndex_(streamIndex < 0 ? 0 : streamIndex),
        streamGroup_(streamGroup) {}

  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid != kIID_IMedia && iid != KWB::kIID_KWBUnknown) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    AddRef();
    *object = static_cast<IMedia*>(this);
    return 0;
  }

  KWB::InterfaceRef<KWB::KWBUnknown> GetStream(const yulcore::utility::Guid& mediaType) override {
    const bool video = mediaType.Value() == kMediaType_Video;
    const bool audio = mediaType.Value() == kMediaType_Audio;
    if ((!video && !audio) || (video && ignoreVideo_) || (audio && ignoreAudio_)) return {};
    return info_->GetStream(mediaType, streamIndex_);
  }

  yulmediatypes::TickTime GetStartTime() override {
    KWB::InterfaceRef<KWB::KWBUnknown> stream = GetStream(yulcore::utility::Guid(kMediaType_Video));
    if (!stream) return 0;
    void* found = nullptr;
    if (stream->QueryInterface(kIID_IVideoSource, &found) != 0 || found == nullptr) return 0;
    auto source = KWB::InterfaceRef<IVideoSource>::Adopt(static_cast<IVideoSource*>(found));
    return source->GetStartTime();
  }

  KWB::InterfaceRef<IMediaInfo> GetMediaInfo() override { return info_; }
  std::int32_t GetStreamGroup() override { return streamGroup_; }

 private:
  ~FileMedia() override = default;

  KWB::InterfaceRef<IMediaInfo> info_;
  YW::BinaryData privateData_;
  DependencyMap metadata_;
  const bool ignoreVideo_;
  const bool ignoreAudio_;
  const std::int32_t streamIndex_;
  const std::int32_t streamGroup_;
};

}  // namespace

std::int32_t MediaFactory::CreateFileMedia(const KWB::InterfaceRef<IMediaInfo>& mediaInfo,
                                           const YW::BinaryData& privateData, const DependencyMap& metadata,
                                           const yulmediatypes::FrameRate&, bool ignoreVideo,
                                           bool ignoreAudio, std::int32_t streamIndex,
                                           std::int32_t streamGroup, KWB::InterfaceRef<IMedia>& media) {
  media.Reset();
  if (!mediaInfo) return -1;
  media = KWB::InterfaceRef<IMedia>(
      new FileMedia(mediaInfo, privateData, metadata, ignoreVideo, ignoreAudio, streamIndex, streamGroup));
  return 0;
}

}  // namespace JQ::Deprecated
