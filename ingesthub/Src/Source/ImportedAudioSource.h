#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "AudioBlocks.h"
#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/ObjectPtr.h"
#include "KWBFoundation/WeakReference.h"
#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioSource.h"
#include "Tapewell/MediaVector.h"
#include "Tapewell/Source.h"

namespace QV {

// An importer's audio stream played straight from its plug-in at the rate
// a caller asks for, in blocks of 65536 frames at that rate: a block is read
// from the stream when first wanted (resampled by the audio library's
// specialized resampler when the rates differ, primed with the stream's
// sound before the block, or silence before time 0, so that block 0 starts
// in step with the sound) and kept in a block store the media manager may
// thin out. Every read is served from whole blocks, so a piece read at any
// position, on any thread, is the same as that piece of one long read.
class INGESTHUB_API ImportedAudioSource final : public YW::ISource,
                                                public KZ::IAudioSource,
                                                public KZ::IAsyncAudioSource,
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
  // A waveform read from the source's samples.
  KWB::InterfaceRef<KZ::IAudioWaveform> GetWaveform() override;

  // KZ::IAsyncAudioSource: loading ahead, and reads of the stored blocks
  // only (0xA007012F and silence where a block is not there).
  void PrefetchAudio(yulmediatypes::TickTime start, std::uint32_t frameCount) override;
  std::int32_t GetCachedAudio(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) override;
  std::int32_t GetCachedAudioConcurrent(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) override;

  static constexpr std::uint32_t kBlockFrames = kAudioBlockFrames;
  static constexpr std::int32_t kResult_NotLoaded = static_cast<std::int32_t>(0xA007012Fu);
  std::uint32_t GetBlockCount() const { return blockCount_; }

  // KWB::IWeakReferenceCapable: the pool keeps sources weakly.
  KWB::WeakReference GetWeakReference() override { return holder_; }

 private:
  ImportedAudioSource(KWB::WeakReference holder, const KWB::InterfaceRef<KZ::IAudioSource>& stream,
                      const YW::BinaryData& settings, const yulmediatypes::FrameRate& rate,
                      yulmediatypes::TickTime duration);
  ~ImportedAudioSource() override;

  using Block = KWB::ObjectPtr<KZ::AudioBuffer>;
  struct Slot {
    Block buffer;
  };
  // The stored block, or (with `load`) the block read from the stream and
  // stored; empty past the last block, or when not stored and not loaded.
  Block FindBlock(std::int64_t block, bool load);
  // Block `block` from the stream at the source's rate.
  std::int32_t ReadBlock(std::int64_t block, KZ::AudioBuffer& out);
  std::int32_t ReadCached(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer);

  KWB::WeakReference holder_;
  KWB::InterfaceRef<KZ::IAudioSource> stream_;
  YW::BinaryData settings_;
  yulmediatypes::FrameRate rate_;
  yulmediatypes::TickTime duration_;
  std::uint32_t channels_ = 0;
  std::uint32_t blockCount_ = 0;
  KWB::InterfaceRef<YW::MediaVector<Slot>> blocks_;
};

}  // namespace QV
