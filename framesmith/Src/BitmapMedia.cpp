/*
 * Presents one in-memory video frame, or frames made on demand by a provider function, as a medium
 * with video sources. The medium keeps the picture behind one mutex. Each source holds a reference
 * to its medium and asks it for the frame at fetch time, so a replaced frame also shows in sources
 * handed out earlier. Setters change the state under the lock and post the change message to the
 * UI thread after letting the lock go.
 */
#include "framesmith/Inc/BitmapMedia.h"

#include <mutex>

#include "KWBMessaging/Station.h"
#include "framesmith/Src/MemoryMediaSource.h"

namespace QV {
namespace {

using memory_media::Require;

class BitmapMedia final : public memory_media::MemoryMediaInfo, public IBitmapMedia {
 public:
  BitmapMedia(KWB::InterfaceRef<YW::IVideoFrame> frame, BitmapFrameProvider provider, std::int32_t value,
              const std::u16string& name)
      : MemoryMediaInfo(name), frame_(std::move(frame)), provider_(provider), providerValue_(value) {}

  // KWBUnknown, one count for every face.
  std::int32_t AddRef() override { return MemoryMediaInfo::AddRef(); }
  std::int32_t Release() override { return MemoryMediaInfo::Release(); }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    return AnswerQuery(iid, object, static_cast<IBitmapMedia*>(this));
  }

  // IBitmapMedia.
  void SetFrame(KWB::InterfaceRef<YW::IVideoFrame> frame) override {
    // BitmapSource::Facts dereferences the fixed frame without a test, so an empty one must not
    // get in.
    Require(static_cast<bool>(frame), "inVideoFrame != NULL", "BitmapMedia", __LINE__);
    {
      std::lock_guard lock(mutex_);
      frame_ = std::move(frame);
      ++changeCount_;
    }
    Announce();
  }
  // The count is left alone here, since GetIdentity raises it by itself while a provider is set.
  void SetProvider(BitmapFrameProvider provider, std::int32_t value) override {
    {
      std::lock_guard lock(mutex_);
      provider_ = provider;
      providerValue_ = value;
    }
    if (provider != nullptr) Announce();
  }

  // IMediaInfo.
  bool HasMediaType(const yulcore::utility::Guid& mediaType) override {
    return memory_media::IsVideoType(mediaType);
  }
  void GetIdentity(YW::BinaryData& identity) override {
    std::lock_guard lock(mutex_);
    // A provider can give another picture at any time, so each query counts as a change: from a
    // count of 4, two queries use 5 and 6. With a fixed frame the count stays until SetFrame
    // raises it.
    if (provider_ != nullptr) ++changeCount_;
    identity = memory_media::MakeIdentity(Station(), changeCount_);
  }
  std::int32_t CreateSource(const yulcore::utility::Guid& mediaType, std::int32_t index, std::int32_t,
                            std::int32_t, std::int32_t, KWB::InterfaceRef<KWB::KWBUnknown>& source) override;
  // The copy refers to the same frame object and provider, but has a mutex of its own and counts
  // its changes from 0.
  std::int32_t Clone(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>& copy, std::int32_t) override {
    std::lock_guard lock(mutex_);
    copy = KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>(
        new BitmapMedia(frame_, provider_, providerValue_, Name()));
    return 0;
  }
  bool HasFixedFrame() override {
    std::lock_guard lock(mutex_);
    return provider_ == nullptr;
  }

  // What the medium's sources read.
  std::int32_t GetFrameAtTime(yulmediatypes::TickTime time, KWB::InterfaceRef<YW::IVideoFrame>& frame) {
    std::lock_guard lock(mutex_);
    // The provider runs with the lock held. It must not call back into a method here that takes
    // the lock, because std::mutex is not recursive.
    if (provider_ != nullptr) return provider_(providerValue_, time, frame);
    frame = frame_;
    return 0;
  }
  // The returned reference keeps the frame alive for the caller even if SetFrame replaces it right
  // after.
  KWB::InterfaceRef<YW::IVideoFrame> GetFrame() {
    std::lock_guard lock(mutex_);
    return frame_;
  }

 private:
  void Announce() {
    KWB::StationUtils::PostMessageToUIThread(Station(), JQ::Deprecated::MediaInfoChangedMessage(), true);
  }

  // Guards the four fields below.
  std::mutex mutex_;
  // Kept while a provider is set: sources still describe themselves by it, and it is shown again
  // once the provider is cleared.
  KWB::InterfaceRef<YW::IVideoFrame> frame_;
  BitmapFrameProvider provider_;
  std::int32_t providerValue_;
  std::int32_t changeCount_ = 0;
};

// Every source of a medium shows the medium's picture; its own state is its id.
class BitmapSource final : public memory_media::MemoryVideoSource {
 public:
  explicit BitmapSource(BitmapMedia* media)
      : media_(static_cast<JQ::Deprecated::IMediaInfo*>(media)),
        bitmap_(media),
        sourceID_(yulcore::utility::Guid::CreateUnique()) {}

  yulcore::utility::Guid GetSourceID() override { return sourceID_; }

 protected:
  // The fixed frame describes the source, also while a provider is set.
  memory_media::VideoFacts Facts() override {
    // One reference serves all the reads below, so the facts belong to a single frame even if
    // SetFrame runs in between.
    const KWB::InterfaceRef<YW::IVideoFrame> frame = bitmap_->GetFrame();
    memory_media::VideoFacts facts;
    facts.bounds = frame->GetBounds();
    facts.pixelFormat = frame->GetPixelFormat();
    facts.pixelAspectRatio = frame->GetPixelAspectRatio();
    facts.fieldType = frame->GetFieldType();
    facts.alphaChannel = frame->GetAlphaChannel();
    return facts;
  }
  std::int32_t Fetch(yulmediatypes::TickTime time, KWB::InterfaceRef<YW::IVideoFrame>& frame) override {
    return bitmap_->GetFrameAtTime(time, frame);
  }

 private:
  // Keeps the medium alive. The plain pointer below is the same object under its concrete type and
  // is valid only while this reference is held.
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> media_;
  BitmapMedia* bitmap_;
  yulcore::utility::Guid sourceID_;
};

// The medium has one video stream, at index 0. Each call makes a new source with its own id, and
// all of them read this medium.
std::int32_t BitmapMedia::CreateSource(const yulcore::utility::Guid& mediaType, std::int32_t index,
                                       std::int32_t, std::int32_t, std::int32_t,
                                       KWB::InterfaceRef<KWB::KWBUnknown>& source) {
  Require(memory_media::IsVideoType(mediaType), "inType == YW::kMediaType_Video", "BitmapMedia", __LINE__);
  Require(index == 0, "inIndex == 0", "BitmapMedia", __LINE__);
  source = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<YW::ISource*>(new BitmapSource(this)));
  return 0;
}

}  // namespace

KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> CreateBitmapMedia(KWB::InterfaceRef<YW::IVideoFrame> frame,
                                                                BitmapFrameProvider provider,
                                                                std::int32_t providerValue,
                                                                const std::u16string& name) {
  // A frame is needed even with a provider, as the sources take their bounds and pixel format from
  // it.
  Require(static_cast<bool>(frame), "inVideoFrame != NULL", "BitmapMedia", __LINE__);
  return KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>(static_cast<JQ::Deprecated::IMediaInfo*>(
      new BitmapMedia(std::move(frame), provider, providerValue, name)));
}

}  // namespace QV
