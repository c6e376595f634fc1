/*
 * Supplies an in-memory audio stream for tests, together with the helper that copies planar
 * samples into a buffer. A test makes the stream with Make, may set onRead to disturb reads, and
 * passes it on as an IAudioSource. GetAudio counts the read, lets onRead step in, then converts
 * the tick position to a frame and fills the buffer through FillFromPlanes. The object is
 * reference counted and deletes itself on the last Release.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

#include "Soundmill/AudioSource.h"
#include "Tapewell/Source.h"

namespace QV::testing {

// Fills `buffer` from planar samples from frame `first` on; silence past
// their ends and for channels they lack.
inline void FillFromPlanes(const std::vector<std::vector<float>>& planes, std::int64_t first,
                           KZ::AudioBuffer& buffer) {
  for (std::uint32_t c = 0; c < buffer.GetNumChannels(); ++c)
    for (std::uint32_t i = 0; i < buffer.GetNumFrames(); ++i) {
      // Signed 64-bit, so a start before zero works: with first at -2, frames 0 and 1 are silent
      // and frame 2 gets sample 0.
      const std::int64_t f = first + i;
      buffer.GetChannel(c)[i] = c < planes.size() && f >= 0 && f < static_cast<std::int64_t>(planes[c].size())
                                    ? planes[c][static_cast<std::size_t>(f)]
                                    : 0.0f;
    }
}

// An importer's audio stream as the conform run sees it: planar samples at
// a rate, read at any position (silence past the end). `onRead` may fail a
// read (a negative answer), answer 1 without writing, or throw.
class RawAudioStream final : public YW::ISource, public KZ::IAudioSource {
 public:
  static KWB::InterfaceRef<RawAudioStream> Make(std::vector<std::vector<float>> planes,
                                                yulmediatypes::FrameRate rate) {
    auto* made = new RawAudioStream;
    made->planes = std::move(planes);
    made->rate_ = rate;
    // The count starts at 1 and Adopt takes over that reference; adding another here would keep
    // the object alive for good.
    return KWB::InterfaceRef<RawAudioStream>::Adopt(made);
  }

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    // The new count is kept in a local because the member is gone once the object is deleted.
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    // With two interface bases the pointers can differ, so the void pointer must be cast back to
    // the interface asked for. The unknown interface is answered through the ISource base.
    if (iid == YW::kIID_ISource || iid == KWB::kIID_KWBUnknown)
      *object = static_cast<YW::ISource*>(this);
    else if (iid == KZ::kIID_IAudioSource)
      *object = static_cast<KZ::IAudioSource*>(this);
    else {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    AddRef();
    return 0;
  }

  yulmediatypes::TickTime GetDuration() override {
    // Measured on the first plane alone, so there must be at least one plane; longer later planes
    // do not extend it.
    return static_cast<yulmediatypes::TickTime>(planes[0].size()) * rate_.GetTicksPerFrame();
  }
  std::uint32_t GetSourceState() override { return 0; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetSourceObject() override {
    return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<YW::ISource*>(this));
  }

  yulmediatypes::FrameRate GetSampleRate() override { return rate_; }
  YW::AudioChannelType GetChannelType() override {
    // Any count not listed, not just two, is reported as stereo.
    switch (planes.size()) {
      case 1:
        return YW::kAudioChannelType_Mono;
      case 6:
        return YW::kAudioChannelType_51;
      case 16:
        return static_cast<YW::AudioChannelType>(3);
      default:
        return YW::kAudioChannelType_Stereo;
    }
  }
  YW::AudioSampleType GetSampleType() override { return YW::kAudioSampleType_Float32; }
  std::int32_t GetAudio(const YW::BinaryData&, KZ::AudioBuffer& buffer, yulmediatypes::TickTime position,
                        bool) override {
    // Counted before onRead runs, so the first read is number 1 and failed reads count too.
    ++reads;
    if (onRead) {
      const std::int32_t rc = onRead(reads.load());
      // Any nonzero answer returns before the fill, leaving the buffer as the caller passed it.
      if (rc != 0) return rc;
    }
    FillFromPlanes(planes, yulmediatypes::ToFrame64(position, rate_), buffer);
    return 0;
  }
  KWB::InterfaceRef<KZ::IAudioWaveform> GetWaveform() override { return {}; }

  std::vector<std::vector<float>> planes;
  // Receives the running read number, so a test can disturb one chosen read; 0 lets the read go
  // on.
  std::function<std::int32_t(int read)> onRead;
  std::atomic<int> reads{0};

 private:
  RawAudioStream() = default;
  ~RawAudioStream() override = default;
  std::atomic<std::int32_t> references_{1};
  yulmediatypes::FrameRate rate_{48000, 1};
};

}  // namespace QV::testing
