/*
 * Serves video frames and audio that one side pushes into memory to sources that pull them out in
 * push order. PushPullMedia holds both queues under one mutex and signals one condition variable
 * on arrival; PushPullSource has no media data of its own and forwards its reads to the media it
 * was made from. Pushes do not wait for room: they answer kPushResult_Full at capacity. Pulls wait
 * up to the pull time-out and use up what they take, so several sources of one media share its
 * frames rather than each seeing all of them.
 */
#include "framesmith/Inc/PushPullMedia.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioSource.h"
#include "base/Clock.h"
#include "framesmith/Src/MemoryMediaSource.h"

namespace QV {
namespace {

using memory_media::Require;

class PushPullMedia final : public memory_media::MemoryMediaInfo, public IPushPullMedia {
 public:
  PushPullMedia(const PushPullMediaSettings& settings, const std::u16string& name)
      : MemoryMediaInfo(name),
        settings_(settings),
        channels_(YW::ChannelCountOf(settings.channelType)),
        store_(channels_) {
    // store_ has one vector per channel, and PushAudio keeps each within audioCapacity samples, so
    // appending does not reallocate while the lock is held. store_ is sized from channels_, which
    // therefore has to stay declared before it.
    for (std::vector<float>& channel : store_) channel.reserve(settings.audioCapacity);
  }

  std::int32_t AddRef() override { return MemoryMediaInfo::AddRef(); }
  std::int32_t Release() override { return MemoryMediaInfo::Release(); }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    return AnswerQuery(iid, object, static_cast<IPushPullMedia*>(this));
  }

  // IPushPullMedia.
  std::int32_t PushVideoFrame(KWB::InterfaceRef<YW::IVideoFrame> frame) override {
    Require(settings_.hasVideo, "mHasVideo", "PushPullMedia", __LINE__);
    Require(static_cast<bool>(frame), "inVideoFrame != NULL", "PushPullMedia", __LINE__);
    // The checks compare size, not position, and run before the lock, as they touch only the frame
    // and the constant settings.
    const YW::Rect bounds = frame->GetBounds();
    Require(bounds.Width() == settings_.width, "bounds.Width() == mWidth", "PushPullMedia", __LINE__);
    Require(bounds.Height() == settings_.height, "bounds.Height() == mHeight", "PushPullMedia", __LINE__);
    Require(frame->GetPixelAspectRatio() == settings_.pixelAspectRatio,
            "inVideoFrame->GetPixelAspectRatio() == mPixelAspectRatio", "PushPullMedia", __LINE__);
    Require(frame->GetPixelFormat() == settings_.pixelFormat, "inVideoFrame->GetPixelType() == mPixelFormat",
            "PushPullMedia", __LINE__);
    {
      std::lock_guard lock(mutex_);
      if (frames_.size() >= settings_.videoCapacity) return kPushResult_Full;
      frames_.push_back(std::move(frame));
    }
    // Video and audio pullers wait on the same condition variable, so waking just one could pick a
    // puller of the other kind and leave the right one asleep.
    arrived_.notify_all();
    return 0;
  }

  std::int32_t PushAudio(const KZ::AudioBufferBase& block) override {
    Require(settings_.hasAudio, "mHasAudio", "PushPullMedia", __LINE__);
    const std::uint32_t count = block.GetNumFrames();
    // A block larger than the whole store can never fit, so it gets kPushResult_Dont instead of
    // kPushResult_Full, which a later pull may cure. With a capacity of 48000 and 47000 stored,
    // 1000 frames fit, 1001 are Full and 48001 are Dont.
    if (block.GetNumChannels() != channels_ || count > settings_.audioCapacity) return kPushResult_Dont;
    {
      std::lock_guard lock(mutex_);
      if (storedFrames_ + count > settings_.audioCapacity) return kPushResult_Full;
      if (count == 0) return 0;
      for (std::uint32_t c = 0; c < channels_; ++c) {
        const float* samples = block.GetChannel(c);
        store_[c].insert(store_[c].end(), samples, samples + count);
      }
      // One count serves all channels: each vector in store_ holds this many samples whenever the
      // lock is free.
      storedFrames_ += count;
    }
    arrived_.notify_all();
    return 0;
  }

  void SetPullTimeout(std::int64_t microseconds) override {
    std::lock_guard lock(mutex_);
    pullTimeout_ = microseconds;
  }

  // IMediaInfo.
  bool HasMediaType(const yulcore::utility::Guid& mediaType) override {
    return (settings_.hasVideo && memory_media::IsVideoType(mediaType)) ||
           (settings_.hasAudio && memory_media::IsAudioType(mediaType));
  }
  void GetIdentity(YW::BinaryData& identity) override {
    std::lock_guard lock(mutex_);
    identity = memory_media::MakeIdentity(Station(), ++identityCount_);
  }
  std::int32_t CreateSource(const yulcore::utility::Guid& mediaType, std::int32_t index, std::int32_t,
                            std::int32_t, std::int32_t, KWB::InterfaceRef<KWB::KWBUnknown>& source) override;
  std::int32_t Clone(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>& copy, std::int32_t) override {
    // The copy takes the settings and the name only: it starts empty and with the default pull
    // time-out, not the one set here.
    copy = KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>(
        static_cast<JQ::Deprecated::IMediaInfo*>(new PushPullMedia(settings_, Name())));
    return 0;
  }
  bool HasFixedFrame() override { return false; }

  // What the sources read.
  const PushPullMediaSettings& Settings() const { return settings_; }

  // The oldest pushed frame; an empty one and -1 when nothing came in time.
  std::int32_t PullVideoFrame(KWB::InterfaceRef<YW::IVideoFrame>& frame) {
    // Declared before the lock so that it is destroyed after it on every way out: ending the timer
    // while holding the mutex could block on a callback that is waiting for it.
    std::unique_ptr<base::Timeout> timeout;
    std::unique_lock lock(mutex_);
    if (!WaitFor(
            lock, [this] { return !frames_.empty(); }, timeout)) {
      lock.unlock();
      frame.Reset();
      return memory_media::kResult_NoFrame;
    }
    frame = std::move(frames_.front());
    frames_.pop_front();
    lock.unlock();
    return 0;
  }

  // Up to the buffer's frames, in push order; how many came (0 after a
  // time-out or for a buffer of another channel count). The rest of the
  // buffer is silent.
  std::uint32_t PullAudio(KZ::AudioBufferBase& buffer) {
    const std::uint32_t wanted = buffer.GetNumFrames();
    if (buffer.GetNumChannels() != channels_) return 0;
    if (wanted == 0) return 0;
    std::uint32_t taken = 0;
    std::unique_ptr<base::Timeout> timeout;
    {
      std::unique_lock lock(mutex_);
      if (WaitFor(
              lock, [this] { return storedFrames_ > 0; }, timeout)) {
        // A pull takes what is there and does not wait for a full buffer: with 1024 wanted and 600
        // stored it returns 600, and the last 424 samples of each channel become silence.
        taken = std::min(wanted, storedFrames_);
        for (std::uint32_t c = 0; c < channels_; ++c) {
          std::copy_n(store_[c].begin(), taken, buffer.GetChannel(c));
          store_[c].erase(store_[c].begin(), store_[c].begin() + taken);
        }
        storedFrames_ -= taken;
      }
    }
    for (std::uint32_t c = 0; c < channels_; ++c)
      std::fill(buffer.GetChannel(c) + taken, buffer.GetChannel(c) + wanted, 0.0f);
    return taken;
  }

 private:
  // Waits (the lock released meanwhile) until `ready` holds or the pull
  // time-out has passed on the process clock; whether it holds. Returns with
  // the lock held, so the caller takes what is there before anybody else;
  // the caller ends `timeout` after it let the lock go, as its callback
  // takes the lock.
  template <class Ready>
  bool WaitFor(std::unique_lock<std::mutex>& lock, Ready ready, std::unique_ptr<base::Timeout>& timeout) {
    if (ready()) return true;
    // Shared with the callback, which keeps its own copy, so the flag outlives whichever side ends
    // first.
    auto expired = std::make_shared<bool>(false);
    const std::int64_t wait = pullTimeout_;
    // The timer is made with the lock free, since its callback needs the mutex. A push landing in
    // this gap is not missed, because the wait below tests ready() before it sleeps.
    lock.unlock();
    timeout = std::make_unique<base::Timeout>(wait, [this, expired] {
      {
        // Setting the flag under the mutex keeps it from changing between the waiter's test and
        // its sleep, when the notification would be lost.
        std::lock_guard guard(mutex_);
        *expired = true;
      }
      arrived_.notify_all();
    });
    lock.lock();
    arrived_.wait(lock, [&] { return ready() || *expired; });
    // Asked again because data may have come together with the time-out, which then counts as a
    // success.
    return ready();
  }

  const PushPullMediaSettings settings_;
  const std::uint32_t channels_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  // Oldest first.
  std::deque<KWB::InterfaceRef<YW::IVideoFrame>> frames_;
  std::vector<std::vector<float>> store_;
  std::uint32_t storedFrames_ = 0;
  std::int32_t identityCount_ = 0;
  std::int64_t pullTimeout_ = kDefaultPullTimeoutMicroseconds;
};

// Video and audio reader in one object, made by CreateSource for either type. It keeps its media
// alive through media_; pushPull_ is the same object under its own type and adds no reference.
class PushPullSource final : public memory_media::MemoryVideoSource,
                             public KZ::IAudioSource,
                             public KZ::ISequentialAudioSource {
 public:
  explicit PushPullSource(PushPullMedia* media)
      : media_(static_cast<JQ::Deprecated::IMediaInfo*>(media)), pushPull_(media) {}

  std::int32_t AddRef() override { return MemoryVideoSource::AddRef(); }
  std::int32_t Release() override { return MemoryVideoSource::Release(); }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    return MemoryVideoSource::QueryInterface(iid, object);
  }

  // A new id at every call: no two pulls show the same picture.
  yulcore::utility::Guid GetSourceID() override { return yulcore::utility::Guid::CreateUnique(); }

  // KZ::IAudioSource: the creation values; no reading by position.
  yulmediatypes::FrameRate GetSampleRate() override { return pushPull_->Settings().audioRate; }
  YW::AudioChannelType GetChannelType() override { return pushPull_->Settings().channelType; }
  YW::AudioSampleType GetSampleType() override { return pushPull_->Settings().sampleType; }
  std::int32_t GetAudio(const YW::BinaryData&, KZ::AudioBuffer& buffer, yulmediatypes::TickTime,
                        bool) override {
    buffer.Zero();
    return -1;
  }
  KWB::InterfaceRef<KZ::IAudioWaveform> GetWaveform() override { return {}; }

  // KZ::ISequentialAudioSource.
  bool RequiresConform() override { return true; }
  bool SupportsSequentialAudio() override { return false; }
  std::int32_t GetNextAudio(const YW::BinaryData&, KZ::AudioBuffer& buffer, bool) override {
    return static_cast<std::int32_t>(pushPull_->PullAudio(buffer));
  }

 protected:
  // Everything comes from the settings, so asking for the facts neither waits nor uses up a frame.
  memory_media::VideoFacts Facts() override {
    const PushPullMediaSettings& settings = pushPull_->Settings();
    memory_media::VideoFacts facts;
    facts.bounds = {0, 0, settings.width, settings.height};
    facts.pixelFormat = settings.pixelFormat;
    facts.pixelAspectRatio = settings.pixelAspectRatio;
    facts.fieldType = settings.fieldType;
    facts.alphaChannel = settings.alphaChannel;
    facts.frameRate = settings.videoRate;
    return facts;
  }
  // The time is ignored: each call takes the next pushed frame, so asking twice for one time gives
  // two different pulls.
  std::int32_t Fetch(yulmediatypes::TickTime, KWB::InterfaceRef<YW::IVideoFrame>& frame) override {
    return pushPull_->PullVideoFrame(frame);
  }
  void* QueryMore(const com::GUID& iid) override {
    if (iid == KZ::kIID_IAudioSource) return static_cast<KZ::IAudioSource*>(this);
    if (iid == KZ::kIID_ISequentialAudioSource) return static_cast<KZ::ISequentialAudioSource*>(this);
    return nullptr;
  }

 private:
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> media_;
  PushPullMedia* pushPull_;
};

// One source class answers both types, so the type is only checked against the settings. The body
// stands here because it needs PushPullSource to be complete.
std::int32_t PushPullMedia::CreateSource(const yulcore::utility::Guid& mediaType, std::int32_t index,
                                         std::int32_t, std::int32_t, std::int32_t,
                                         KWB::InterfaceRef<KWB::KWBUnknown>& source) {
  Require((memory_media::IsVideoType(mediaType) && settings_.hasVideo) ||
              (memory_media::IsAudioType(mediaType) && settings_.hasAudio),
          "(inType == YW::kMediaType_Video && mHasVideo) || (inType == YW::kMediaType_Audio && mHasAudio)",
          "PushPullMedia", __LINE__);
  Require(index == 0, "inIndex == 0", "PushPullMedia", __LINE__);
  source = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<YW::ISource*>(new PushPullSource(this)));
  return 0;
}

}  // namespace

KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> CreatePushPullMedia(const PushPullMediaSettings& settings,
                                                                  const std::u16string& name) {
  return KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>(
      static_cast<JQ::Deprecated::IMediaInfo*>(new PushPullMedia(settings, name)));
}

}  // namespace QV
