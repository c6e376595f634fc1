#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/WeakReference.h"
#include "Soundmill/AudioSource.h"
#include "Tapewell/Source.h"

namespace QV {

// An importer's audio stream played straight from its plug-in at the rate
// a caller asks for: reads at the stream's own rate pass through; at
// another rate each read is resampled by the audio library's specialized
// resampler, primed with the stream's sound before the read, so a read at
// any position gives the same samples.
class INGESTHUB_API ImportedAudioSource final : public YW::ISource,
                                                public KZ::IAudioSource,
                                                public KWB::IWeakReferenceCapable {
 public:
  // 0 and the source in `*source`, or a negative result (and no source) for
  // a rate the resampler cannot make from the stream's.
  static std::int32_t Create(const KWB::InterfaceRef<KZ::IAudioSource>& stream,
                             const YW::BinaryData& settings, const yulmediatypes::FrameRate& rate,
                             KWB::InterfaceRef<KZ::IAudioSource>* source);

  std::int32_t AddRef() override { return holder_.AddStrong(); }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // YW::ISource
  yulmediatypes::TickTime GetDuration() override { return duration_; }
  std::uint32_t GetSourceState() override { return 0; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetSourceObject() override;

  // KZ::IAudioSource
  yulmediatypes::FrameRate GetSampleRate() override { return rate_; }
  YW::AudioChannelType GetChannelType() override { return stream_->GetChannelType(); }
  YW::AudioSampleType GetSampleType() override { return YW::kAudioSampleType_Float32; }
  std::int32_t GetAudio(const YW::BinaryData& binaryData, KZ::AudioBuffer& buffer,
                        yulmediatypes::TickTime position, bool flag) override;
  // A waveform read from the stream's samples.
  KWB::InterfaceRef<KZ::IAudioWaveform> GetWaveform() override;

  // KWB::IWeakReferenceCapable: the pool keeps sources weakly.
  KWB::WeakReference GetWeakReference() override { return holder_; }

 private:
  ImportedAudioSource(KWB::WeakReference holder, const KWB::InterfaceRef<KZ::IAudioSource>& stream,
                      const YW::BinaryData& settings, const yulmediatypes::FrameRate& rate,
                      yulmediatypes::TickTime duration);
  ~ImportedAudioSource() override = default;

  KWB::WeakReference holder_;
  KWB::InterfaceRef<KZ::IAudioSource> stream_;
  YW::BinaryData settings_;
  yulmediatypes::FrameRate rate_;
  yulmediatypes::TickTime duration_;
};

}  // namespace QV
