#pragma once

#include <atomic>
#include <cstdint>

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "Soundmill/AudioSource.h"
#include "Tapewell/BinaryData.h"
#include "Tapewell/Source.h"

namespace QV {

// The sound of an importer that makes its media: the plug-in generates the
// samples, so there is nothing to conform or resample. The source keeps the
// stream, the settings it was asked with and the rate it was asked for, and
// every read goes straight to the stream with those settings.
class INGESTHUB_API SyntheticAudioSource final : public YW::ISource, public KZ::IAudioSource {
 public:
  static KWB::InterfaceRef<SyntheticAudioSource> Create(const KWB::InterfaceRef<KZ::IAudioSource>& stream,
                                                        const YW::BinaryData& settings,
                                                        const yulmediatypes::FrameRate& rate);

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // YW::ISource
  yulmediatypes::TickTime GetDuration() override;
  std::uint32_t GetSourceState() override;
  KWB::InterfaceRef<KWB::KWBUnknown> GetSourceObject() override;

  // KZ::IAudioSource: the stream's own description. The samples are the
  // stream's, so its rate is theirs, whatever rate the caller asked for.
  yulmediatypes::FrameRate GetSampleRate() override { return stream_->GetSampleRate(); }
  YW::AudioChannelType GetChannelType() override { return stream_->GetChannelType(); }
  YW::AudioSampleType GetSampleType() override { return stream_->GetSampleType(); }
  std::int32_t GetAudio(const YW::BinaryData& binaryData, KZ::AudioBuffer& buffer,
                        yulmediatypes::TickTime position, bool flag) override;
  KWB::InterfaceRef<KZ::IAudioWaveform> GetWaveform() override { return stream_->GetWaveform(); }

  const KWB::InterfaceRef<KZ::IAudioSource>& GetStream() const { return stream_; }
  const YW::BinaryData& GetSettings() const { return settings_; }
  // The rate the source was asked for.
  const yulmediatypes::FrameRate& GetRequestedRate() const { return rate_; }

 private:
  SyntheticAudioSource(KWB::InterfaceRef<KZ::IAudioSource> stream, const YW::BinaryData& settings,
                       const yulmediatypes::FrameRate& rate)
      : stream_(std::move(stream)), settings_(settings), rate_(rate) {}
  ~SyntheticAudioSource() override = default;

  // The stream's own source face, or null.
  KWB::InterfaceRef<YW::ISource> StreamSource() const;

  std::atomic<std::int32_t> references_{1};
  KWB::InterfaceRef<KZ::IAudioSource> stream_;
  YW::BinaryData settings_;
  yulmediatypes::FrameRate rate_;
};

}  // namespace QV
