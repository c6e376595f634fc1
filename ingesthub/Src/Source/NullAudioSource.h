#pragma once

#include <atomic>
#include <cstdint>

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "Soundmill/AudioSource.h"
#include "Tapewell/Source.h"

namespace QV {

// Silence with a stream's description (rate, channels, length), handed out
// for media the plug-in is still preparing.
class INGESTHUB_API NullAudioSource final : public YW::ISource, public KZ::IAudioSource {
 public:
  static KWB::InterfaceRef<KZ::IAudioSource> Create(const KWB::InterfaceRef<KZ::IAudioSource>& stream,
                                                    const yulmediatypes::FrameRate& rate);

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  yulmediatypes::TickTime GetDuration() override { return duration_; }
  std::uint32_t GetSourceState() override { return YW::kSourceState_Growing; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetSourceObject() override;

  yulmediatypes::FrameRate GetSampleRate() override { return rate_; }
  YW::AudioChannelType GetChannelType() override { return channelType_; }
  YW::AudioSampleType GetSampleType() override { return YW::kAudioSampleType_Float32; }
  std::int32_t GetAudio(const YW::BinaryData&, KZ::AudioBuffer& buffer, yulmediatypes::TickTime,
                        bool) override {
    buffer.Zero();
    return 0;
  }
  KWB::InterfaceRef<KZ::IAudioWaveform> GetWaveform() override { return {}; }

 private:
  NullAudioSource() = default;
  ~NullAudioSource() override = default;

  std::atomic<std::int32_t> references_{1};
  yulmediatypes::FrameRate rate_ = yulmediatypes::kFrameRate_Zero;
  YW::AudioChannelType channelType_ = YW::kAudioChannelType_Mono;
  yulmediatypes::TickTime duration_ = 0;
};

}  // namespace QV
