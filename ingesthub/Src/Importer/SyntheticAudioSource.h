#pragma once

#include <atomic>
#include <cstdint>

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/WeakReference.h"
#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioSource.h"
#include "Tapewell/BinaryData.h"
#include "Tapewell/MediaMap.h"
#include "Tapewell/Source.h"

namespace QV {

// The sound of an importer that makes its media: the plug-in generates the
// samples, so there is nothing to conform or resample. The source keeps the
// stream, the settings it was asked with and the rate it was asked for. The
// stream is read in blocks of 65536 frames with those settings, and the
// blocks are kept in a cache the media manager may thin out; peaks are the
// stream's own.
//
// Threads: reads come from several threads at once; the block cache has
// its own lock. GetCachedAudio is for one thread at a time (it keeps its
// views in the object), GetCachedAudioConcurrent for any number.
class INGESTHUB_API SyntheticAudioSource final : public YW::ISource,
                                                 public KZ::IAudioSource,
                                                 public KZ::IAsyncAudioSource,
                                                 public KZ::IPeakAudioSource,
                                                 public KWB::IWeakReferenceCapable {
 public:
  static KWB::InterfaceRef<SyntheticAudioSource> Create(const KWB::InterfaceRef<KZ::IAudioSource>& stream,
                                                        const YW::BinaryData& settings,
                                                        const yulmediatypes::FrameRate& rate);

  static constexpr std::uint32_t kBlockFrames = 65536;
  static constexpr std::int32_t kResult_NotLoaded = static_cast<std::int32_t>(0xA007012Fu);

  std::int32_t AddRef() override { return holder_.AddStrong(); }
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
  // Fills the buffer from the cached blocks, reading the missing ones from
  // the stream; a read before time 0 starts at frame 0. 0x20070000.
  std::int32_t GetAudio(const YW::BinaryData& binaryData, KZ::AudioBuffer& buffer,
                        yulmediatypes::TickTime position, bool flag) override;
  // A waveform read from this source's samples (or the stream's peaks).
  KWB::InterfaceRef<KZ::IAudioWaveform> GetWaveform() override;

  // KZ::IAsyncAudioSource: loading ahead, and reads of what is cached only
  // (0xA007012F and silence where a block is not).
  void PrefetchAudio(yulmediatypes::TickTime start, std::uint32_t frameCount) override;
  std::int32_t GetCachedAudio(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) override;
  std::int32_t GetCachedAudioConcurrent(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) override;

  // KZ::IPeakAudioSource: the stream's peaks (empty when it has none).
  KWB::InterfaceRef<KZ::IAudioWaveformBuffer> GetPeaks(const YW::BinaryData& binaryData,
                                                       yulmediatypes::TickTime position, float peakRate,
                                                       std::uint32_t count) override;

  // KWB::IWeakReferenceCapable
  KWB::WeakReference GetWeakReference() override { return holder_; }
  // Blocks in the cache.
  std::size_t CachedBlocks() const { return blocks_.Size(); }

  const KWB::InterfaceRef<KZ::IAudioSource>& GetStream() const { return stream_; }
  const YW::BinaryData& GetSettings() const { return settings_; }
  // The rate the source was asked for.
  const yulmediatypes::FrameRate& GetRequestedRate() const { return rate_; }

 private:
  SyntheticAudioSource(KWB::WeakReference holder, KWB::InterfaceRef<KZ::IAudioSource> stream,
                       const YW::BinaryData& settings, const yulmediatypes::FrameRate& rate);
  // Empties the cache before the stream goes.
  ~SyntheticAudioSource() override;

  using Block = KWB::InterfaceRef<KZ::AudioBuffer>;
  // The cached block, or (when `load`) the block read from the stream and
  // cached; empty when neither.
  Block FindBlock(std::int64_t block, bool load);
  // The frame of the stream at `time`.
  std::int64_t ToFrame(yulmediatypes::TickTime time);
  std::int32_t ReadCached(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer);

  // The stream's own source face, or null.
  KWB::InterfaceRef<YW::ISource> StreamSource() const;

  KWB::WeakReference holder_;
  KWB::InterfaceRef<KZ::IAudioSource> stream_;
  YW::BinaryData settings_;
  yulmediatypes::FrameRate rate_;
  std::uint32_t channels_ = 0;
  YW::MediaMap<std::int64_t, KZ::AudioBuffer> blocks_;
};

}  // namespace QV
