#pragma once

#include <atomic>
#include <cstdint>

#include "FileInformation.h"
#include "ImporterInstanceLink.h"
#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "Soundmill/AudioSource.h"
#include "Tapewell/Source.h"
#include "yulmediatypes/FrameRate.h"

namespace QV {

// {756CD970-5C55-4A2C-B7EF-1B03F458A8D0}
inline constexpr com::GUID kCLSID_AudioImporterStream{
    0x756CD970, 0x5C55, 0x4A2C, {0xB7, 0xEF, 0x1B, 0x03, 0xF4, 0x58, 0xA8, 0xD0}};

// The audio stream of one file of an opened importer. Every read goes to the
// plug-in through the file's importer instance, inside an unquiet period
// and under the instance's lock: selector 25 at a position, 29 and 30 in
// sequence, 49 for peaks. Any thread may read; what the stream holds does
// not change after Initialize.
class INGESTHUB_API AudioImporterStream final : public YW::ISource,
                                                public KZ::IAudioSource,
                                                public KZ::ISequentialAudioSource,
                                                public KZ::IPeakAudioSource {
 public:
  // A new stream with no reference; the creator takes the first.
  static AudioImporterStream* Create() { return new AudioImporterStream; }

  // From the file information GetInfo filled. `referenceRate` is the rate of
  // the clip's first video stream when this file has none, else zero: an
  // audio length that ends less than 10 samples before one of its frame
  // boundaries is moved forward to it.
  void Initialize(const FileInformation& info, const KWB::InterfaceRef<ImporterInstanceLink>& instance,
                  bool isLegacy, bool skipUnquiet, const yulmediatypes::FrameRate& referenceRate);

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // YW::ISource
  yulmediatypes::TickTime GetDuration() override { return duration_; }
  std::uint32_t GetSourceState() override { return sourceState_; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetSourceObject() override;

  // KZ::IAudioSource
  yulmediatypes::FrameRate GetSampleRate() override { return sampleRate_; }
  YW::AudioChannelType GetChannelType() override { return channelType_; }
  YW::AudioSampleType GetSampleType() override { return sampleType_; }
  std::int32_t GetAudio(const YW::BinaryData& binaryData, KZ::AudioBuffer& buffer,
                        yulmediatypes::TickTime position, bool flag) override;
  KWB::InterfaceRef<KZ::IAudioWaveform> GetWaveform() override { return {}; }

  // KZ::ISequentialAudioSource
  bool RequiresConform() override { return (audioFlags_ & 1u) != 0; }
  bool SupportsSequentialAudio() override { return (audioFlags_ & 5u) == 4u; }
  std::int32_t GetNextAudio(const YW::BinaryData& binaryData, KZ::AudioBuffer& buffer, bool restart) override;

  // KZ::IPeakAudioSource
  KWB::InterfaceRef<KZ::IAudioWaveformBuffer> GetPeaks(const YW::BinaryData& binaryData,
                                                       yulmediatypes::TickTime position, float peakRate,
                                                       std::uint32_t count) override;

  std::uint32_t GetChannelCount() const { return channelCount_; }
  std::uint32_t GetAudioFlags() const { return audioFlags_; }
  const KWB::InterfaceRef<ImporterInstanceLink>& GetInstance() const { return instance_; }

  // The length of a still: 5400 s for a legacy importer, else 43200 s.
  static yulmediatypes::TickTime StillDuration(bool isLegacy);
  // A peak as a 16-bit value: clamped to full scale, NaN as 0.
  static std::int16_t PeakToInt16(float peak);

 private:
  AudioImporterStream() = default;
  ~AudioImporterStream() override = default;

  // Selector `selector` with the audio request, the buffer silent after a
  // failure.
  std::int32_t Read(const YW::BinaryData& binaryData, KZ::AudioBuffer& buffer, std::int64_t position,
                    std::int32_t selector);
  std::int64_t ToSampleIndex(yulmediatypes::TickTime position) const;

  std::atomic<std::int32_t> references_{0};
  KWB::InterfaceRef<ImporterInstanceLink> instance_;
  yulmediatypes::FrameRate sampleRate_ = yulmediatypes::kFrameRate_Zero;
  yulmediatypes::TickTime duration_ = 0;
  YW::AudioChannelType channelType_ = YW::kAudioChannelType_Mono;
  YW::AudioSampleType sampleType_ = YW::kAudioSampleType_Unknown;
  std::uint32_t channelCount_ = 0;
  bool isLegacy_ = false;
  bool skipUnquiet_ = false;
  std::uint32_t audioFlags_ = 0;
  std::uint32_t sourceState_ = 0;
};

}  // namespace QV
