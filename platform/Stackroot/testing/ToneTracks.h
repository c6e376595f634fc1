#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Stackroot/AudioRenderable.h"
#include "Stackroot/testing/TestingCounted.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace JQ::testing {

// An edited sequence's sound for tests: tracks of sine tones, mixed as a
// sum on every channel, `frames` long at `rate` (silence after). Sample n
// (from time zero) is the sum over the tracks of amplitude × sin(2π ×
// frequency × n / rate), in double and then as a float. Its identity bytes
// are its tracks and length. `failCreate` makes it refuse generators;
// its generators throw std::runtime_error at block `throwAtBlock` (0: never,
// 1 the first).
class ToneTracks final : public IAudioRenderable {
 public:
  JQ_TESTING_COUNTED
  struct Track {
    double frequency;
    double amplitude;
  };

  ToneTracks(std::vector<Track> tracks, std::int64_t frames, yulmediatypes::FrameRate rate,
             YW::AudioChannelType type = YW::kAudioChannelType_Stereo)
      : tracks(std::move(tracks)), frames(frames), rate(rate), type(type) {}

  void* Face(const com::GUID& iid) {
    if (iid == kIID_IAudioRenderable || iid == KWB::kIID_KWBUnknown)
      return static_cast<IAudioRenderable*>(this);
    return nullptr;
  }

  YW::AudioChannelType GetChannelType() override { return type; }
  yulmediatypes::FrameRate GetSampleRate() override { return rate; }
  std::int32_t CreateAudioGenerator(const KWB::InterfaceRef<KZ::IAudioRenderContext>& context,
                                    KWB::InterfaceRef<KZ::IAudioGenerator>* generator) override {
    if (failCreate) return -1;
    context->BeginGeneratorCreation();
    *generator = KWB::InterfaceRef<KZ::IAudioGenerator>(new Generator(this));
    context->EndGeneratorCreation();
    return 0;
  }
  void WriteIdentity(std::vector<std::uint8_t>* bytes) override {
    auto put = [bytes](const void* data, std::size_t n) {
      const auto* at = static_cast<const std::uint8_t*>(data);
      bytes->insert(bytes->end(), at, at + n);
    };
    for (const Track& track : tracks) {
      put(&track.frequency, 8);
      put(&track.amplitude, 8);
    }
    put(&frames, 8);
  }

  double Sample(std::int64_t n) const {
    double sum = 0;
    for (const Track& track : tracks)
      sum += track.amplitude *
             std::sin(2.0 * M_PI * track.frequency * static_cast<double>(n) / rate.GetFramesPerSecond());
    return sum;
  }

  std::vector<Track> tracks;
  std::int64_t frames;
  yulmediatypes::FrameRate rate;
  YW::AudioChannelType type;
  bool failCreate = false;
  int throwAtBlock = 0;
  std::atomic<int> blocksMade{0};

 private:
  ~ToneTracks() = default;

  class Generator final : public KZ::IAudioGenerator {
   public:
    JQ_TESTING_COUNTED
    explicit Generator(ToneTracks* owner) : owner_(owner) {}
    void* Face(const com::GUID& iid) {
      if (iid == KZ::kIID_IAudioGenerator || iid == KWB::kIID_KWBUnknown)
        return static_cast<KZ::IAudioGenerator*>(this);
      return nullptr;
    }
    std::int32_t GenerateAudio(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) override {
      if (++owner_->blocksMade == owner_->throwAtBlock) throw std::runtime_error("the mix failed");
      const std::int64_t first = yulmediatypes::ToFrame64(start, owner_->rate);
      for (std::uint32_t i = 0; i < buffer.GetNumFrames(); ++i) {
        const std::int64_t n = first + i;
        const float value = n < owner_->frames ? static_cast<float>(owner_->Sample(n)) : 0.0f;
        for (std::uint32_t c = 0; c < buffer.GetNumChannels(); ++c) buffer.GetChannel(c)[i] = value;
      }
      return 0;
    }

   private:
    ~Generator() = default;
    KWB::InterfaceRef<ToneTracks> owner_;
  };
};

}  // namespace JQ::testing
