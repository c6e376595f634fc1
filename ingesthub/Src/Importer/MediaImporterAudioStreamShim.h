#pragma once

#include <atomic>
#include <cstdint>

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "MediaDocuments.h"
#include "MediaSources.h"
#include "Soundmill/AudioSource.h"
#include "Tapewell/Source.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// {5B0E8C31-2F6A-4D17-9E4B-8C1D7A3F2E60}
inline constexpr com::GUID kIID_MediaImporterAudioStreamShim{
    0x5B0E8C31, 0x2F6A, 0x4D17, {0x9E, 0x4B, 0x8C, 0x1D, 0x7A, 0x3F, 0x2E, 0x60}};

// Longest an audio read of a media-importer plug-in is waited for, on the
// process clock; the read is then cancelled and fails.
inline constexpr std::int64_t kMediaImporterAudioReadTimeoutMs = 10000;

// A media-importer stream's sound as a classic audio source: reads go to the
// stream's first source and wait for the plug-in's completion. Every read
// has its own event and samples, so a late completion only fills what its
// own read left behind.
class INGESTHUB_API MediaImporterAudioStreamShim final : public YW::ISource,
                                                         public KZ::IAudioSource,
                                                         public KZ::ISequentialAudioSource {
 public:
  // NullInterfaceException without a stream.
  static KWB::InterfaceRef<MediaImporterAudioStreamShim> Create(
      const KWB::InterfaceRef<ingesthub::IMediaStream>& stream);

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // YW::ISource
  yulmediatypes::TickTime GetDuration() override;
  std::uint32_t GetSourceState() override { return 0; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetSourceObject() override;

  // KZ::IAudioSource
  yulmediatypes::FrameRate GetSampleRate() override;
  // 2 channels → stereo, 6 → 5.1, 16 → sixteen channels, others mono.
  YW::AudioChannelType GetChannelType() override;
  YW::AudioSampleType GetSampleType() override;
  // The buffer's frames from `position`: 0, or the read's failure with the
  // buffer silent (a read that got no samples never leaves older ones).
  std::int32_t GetAudio(const YW::BinaryData& settings, KZ::AudioBuffer& buffer,
                        yulmediatypes::TickTime position, bool flag) override;
  KWB::InterfaceRef<KZ::IAudioWaveform> GetWaveform() override { return {}; }

  // KZ::ISequentialAudioSource
  bool RequiresConform() override { return false; }
  bool SupportsSequentialAudio() override { return false; }
  std::int32_t GetNextAudio(const YW::BinaryData& settings, KZ::AudioBuffer& buffer, bool restart) override;

 private:
  MediaImporterAudioStreamShim() = default;
  ~MediaImporterAudioStreamShim() override = default;
  void Init(const KWB::InterfaceRef<ingesthub::IMediaStream>& stream);
  ingesthub::IMediaSourceProperties& Timing();
  ingesthub::IAudioMediaSourceProperties& Audio();

  std::atomic<std::int32_t> references_{1};
  KWB::InterfaceRef<ingesthub::IMediaStream> stream_;
  KWB::InterfaceRef<ingesthub::IMediaSourceProperties> timing_;
  KWB::InterfaceRef<ingesthub::IAudioMediaSourceProperties> audio_;
  KWB::InterfaceRef<ingesthub::IAudioMediaSource> audioSource_;
  yulmediatypes::TickTime position_ = 0;
};

}  // namespace QV
