#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "ManualResetEvent.h"
#include "MediaSources.h"
#include "Soundmill/AudioBufferShell.h"
#include "Soundmill/BufferedAudioSource.h"
#include "Tapewell/MediaVector.h"

namespace ingesthub {

// 0x200F0002: succeeded, but only after a wait ran out.
inline constexpr std::int32_t kResult_SucceededAfterTimeOut = 0x200F0002;
// 0xA00704B4: the plug-in delivered no audio in time.
inline constexpr std::int32_t kResult_MediaSourceTimedOut = static_cast<std::int32_t>(0xA00704B4u);

// The audio of an IAudioMediaSource cut into cached blocks of 65536 frames
// (block k holds frames [k * 65536, (k + 1) * 65536)), read from the plug-in
// on demand, once per content id, and kept in a purgeable media vector that
// the media manager may empty at any time (a purged block is read again).
// Every read in flight holds a reference, so the object outlives the
// completions it waits for.
class INGESTHUB_API BufferedAudioSource final : public KZ::IBufferedAudioSource {
 public:
  static constexpr std::uint32_t kBlockFrames = 65536;
  // Sources that would need more blocks than this (over 19 hours at 48 kHz)
  // are not believed.
  static constexpr std::uint64_t kMaxBlocks = 1u << 20;
  // How long a waiting GetAudio waits for the reads in flight.
  static constexpr std::int64_t kWaitMilliseconds = 10000;

  struct BufferEntry {
    KWB::ObjectPtr<IAudioMediaSource::AudioArray> samples;
    std::shared_ptr<KZ::AudioBufferShell> shell;
    std::int32_t kind = 3;
  };

  BufferedAudioSource() = default;

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  std::int32_t Prefetch(yulmediatypes::TickTime start, std::uint32_t frames) override;
  // Without blocks (no source, or a frame count that is not valid or too
  // large) the buffer is silenced and the answer is 0xA00F0001.
  std::int32_t GetAudio(yulmediatypes::TickTime position, KZ::AudioBufferBase& buffer, bool wait) override;

  KWB::InterfaceRef<BufferedAudioSource> GetSelfReference();

  // Takes the source and reads its properties: 0, or 0xA00F0001 when its
  // frame count is not valid or needs more than kMaxBlocks blocks (the
  // source then serves silence).
  std::int32_t AttachMediaSource(const KWB::InterfaceRef<IAudioMediaSource>& source);

  // The completion of every read this object starts.
  void OnAudioRead(std::int64_t operationID, KWB::ObjectPtr<IAudioMediaSource::AudioArray> samples,
                   yulcore::utility::Guid contentID, std::int32_t result);

  std::uint32_t BlockCount() const { return blockCount_; }

 private:
  ~BufferedAudioSource() override;

  void StartBlockRead(std::int64_t blockStart);
  // Copies `frames` frames from `offset` of the block into `target` from
  // `at`; frames the block lacks are silenced. False when the block is not
  // cached.
  bool CopyFromBlock(std::size_t block, std::uint32_t offset, KZ::AudioBufferBase& target, std::uint32_t at,
                     std::uint32_t frames);

  std::atomic<std::int32_t> references_{0};
  KWB::InterfaceRef<YW::MediaVector<BufferEntry>> blocks_;
  struct GuidLess {
    bool operator()(const yulcore::utility::Guid& a, const yulcore::utility::Guid& b) const {
      return std::memcmp(&a.Value(), &b.Value(), sizeof(com::GUID)) < 0;
    }
  };
  std::map<yulcore::utility::Guid, std::int64_t, GuidLess> pending_;
  KWB::InterfaceRef<IAudioMediaSource> source_;
  std::uint32_t blockCount_ = 0;
  yulmediatypes::FrameRate sampleRate_ = yulmediatypes::kFrameRate_Zero;
  std::uint32_t channelCount_ = 0;
  bool integerSamples_ = false;
  // Held while a read is started, which the plug-in may complete at once on
  // the same thread.
  std::recursive_mutex lock_;
  QV::ManualResetEvent allReadsDone_{false};
};

}  // namespace ingesthub
