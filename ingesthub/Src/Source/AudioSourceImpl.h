#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "AudioBlocks.h"
#include "AudioPeakFile.h"
#include "AudioSourceQueue.h"
#include "IngesthubExport.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/ObjectPtr.h"
#include "KWBFoundation/WeakReference.h"
#include "KWBMessaging/ImmutableString.h"
#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioSource.h"
#include "Soundmill/AudioSubBuffer.h"
#include "Stackroot/Backend.h"
#include "Tapewell/MediaVector.h"
#include "Tapewell/Source.h"
#include "yulcore/Guid.h"

namespace QV {

// {3C5F8E21-7B94-4A6D-9E13-C0A8D2F64B57}: the class identity every audio
// source of this family answers, so that the pool can tell them apart.
inline constexpr com::GUID kClassID_AudioSourceImpl{
    0x3C5F8E21, 0x7B94, 0x4A6D, {0x9E, 0x13, 0xC0, 0xA8, 0xD2, 0xF6, 0x4B, 0x57}};

// The base of the audio sources that keep their samples in cached blocks of
// 65536 frames and prepare them in the background (conformed, imported,
// rendered, silent). It holds what they share: the format (channel type and
// count, rate, duration), the block vector the media manager may thin out,
// the source lock, the last result, the link to the process's audio source
// queue that runs their background work, and the peak file. Reading,
// preparing and naming files are the derived classes'.
//
// Reference counting and interface lookup are the most-derived class's.
//
// Threads: readers (render threads), the UI and the queue's job use a
// source at once. The source lock serialises Enqueue, SetProcessedTime and
// the derived classes' file and block work; the cancelled flag is read by
// the queue's job between steps.
class INGESTHUB_API AudioSourceImpl : public YW::ISource,
                                      public KZ::IAsyncAudioSource,
                                      public KZ::IAudioSource,
                                      public KZ::IAudioSourceFile,
                                      public KWB::IWeakReferenceCapable {
 public:
  static constexpr std::uint32_t kBlockFrames = kAudioBlockFrames;
  // Block counts above this are refused: a length that large is a damaged
  // header, and the block vector would not fit in memory.
  static constexpr std::int64_t kMaxBlocks = std::int64_t{1} << 20;
  static constexpr std::int32_t kResult_Success = 0x20070000;

  // One block: its samples and the state handed to the media manager (3
  // ordinary; 100 a block a file-backed source made before its file held it).
  struct AudioSourceImplData {
    KWB::ObjectPtr<KZ::AudioBuffer> buffer;
    std::int32_t state = 3;
  };
  using BlockVector = YW::MediaVector<AudioSourceImplData>;

  std::int32_t AddRef() override = 0;
  std::int32_t Release() override = 0;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override = 0;

  // YW::ISource and the family's own operations.
  yulmediatypes::TickTime GetDuration() override { return duration_; }
  std::uint32_t GetSourceState() override { return 0; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetSourceObject() override;
  virtual void GetSourceValue(std::int32_t* value) { *value = 0; }
  virtual YW::AudioChannelType GetSourceChannelType() { return channelType_; }
  // One unit of background work: 1 call again, 0 finished, -1 failed (see
  // the last result), -2 stopped because `stop` was set. An empty station
  // is the source's own.
  virtual std::int32_t ProcessStep(bool stop, const KWB::ImmutableString& station) = 0;
  virtual KWB::ImmutableString GetStation() { return KWB::ImmutableString(); }
  virtual void MarkFinished() = 0;
  virtual void OnCancelled() = 0;
  virtual std::uint32_t GetStreamIndex() { return 0; }
  virtual bool ShouldQueue() { return true; }

  // KZ::IAudioSource
  yulmediatypes::FrameRate GetSampleRate() override { return sampleRate_; }
  YW::AudioChannelType GetChannelType() override { return channelType_; }
  YW::AudioSampleType GetSampleType() override { return YW::kAudioSampleType_Float32; }
  KWB::InterfaceRef<KZ::IAudioWaveform> GetWaveform() override;

  // KZ::IAudioSourceFile
  std::int32_t GetLastResult() override { return lastResult_.load(); }
  yulmediatypes::TickTime GetAvailableDuration() override { return availableDuration_.load(); }
  bool Enqueue() override;
  void Dequeue() override;
  bool EnqueueFirst() override;
  void Promote() override;
  std::int32_t RunToCompletion(const KWB::InterfaceRef<YW::IAbort>& abort,
                               const KWB::ImmutableString& station) override;

  // For the queue's requests.
  void NotifyCancelled();
  bool IsCancelled() const { return cancelled_.load(); }

  std::uint32_t GetNumChannels() const { return channelCount_; }
  std::uint32_t GetBlockCount() const { return blockCount_; }
  yulmediatypes::TickTime GetProcessedTime();
  const KWB::InterfaceRef<AudioPeakFile>& GetPeakFile() const { return peakFile_; }

 protected:
  AudioSourceImpl();
  ~AudioSourceImpl() override;

  // Sets the format and makes the block vector: 0x20070000, or 0xA00F0006
  // for a length of more blocks than a source may have (nothing is sized).
  std::int32_t Initialize(YW::AudioChannelType channelType, const yulmediatypes::FrameRate& sampleRate,
                          yulmediatypes::TickTime duration);
  // Stores a failure, marks the work finished and, with a station, posts
  // an AudioSourceError naming the source's file.
  void ReportError(std::int32_t error, const KWB::ImmutableString& station);
  void CreatePeakFile(const std::u16string& path, const yulcore::utility::Guid& sourceGuid);
  void SetProcessedTime(yulmediatypes::TickTime time);
  void SetAvailableDuration(yulmediatypes::TickTime time) { availableDuration_.store(time); }
  // The back end's folder of that kind (0 with it, or its failure).
  static std::int32_t BackendFolder(JQ::PreferenceFolder which, std::u16string* folder);
  // The back end's media file registry (a missing back end or registry
  // throws KWB::NullInterfaceException).
  static KWB::InterfaceRef<JQ::IMediaFileRegistry> MediaFileRegistry();
  // The kind the media cache database files a cache file under: the
  // prefix ("cfa", "pek") and the whole rate, "pek48000".
  static std::u16string CacheKind(const char16_t* prefix, const yulmediatypes::FrameRate& rate);
  // The block that position `frame` lies in and the offset in it.
  static std::int64_t BlockOf(std::int64_t frame) { return frame < 0 ? 0 : frame / kBlockFrames; }
  static std::uint32_t OffsetOf(std::int64_t frame) {
    return frame < 0 ? 0 : static_cast<std::uint32_t>(frame % kBlockFrames);
  }

  AudioSourceImplData workingBlock_;
  KWB::ObjectPtr<KZ::AudioBuffer> workingBuffer_;
  KZ::AudioSubBuffer subBuffer_;
  KZ::AudioSubBuffer secondSubBuffer_;
  KWB::CriticalSection sourceLock_;
  std::atomic<std::int32_t> cancelHookCounter_{0};
  YW::AudioChannelType channelType_ = static_cast<YW::AudioChannelType>(-1);
  std::uint32_t channelCount_ = 0;
  yulmediatypes::FrameRate sampleRate_ = yulmediatypes::kFrameRate_Zero;
  yulmediatypes::TickTime duration_ = 0;
  std::atomic<std::int32_t> lastResult_{kResult_Success};
  std::atomic<bool> cancelled_{false};
  KWB::InterfaceRef<AudioSourceQueue> queue_;
  std::uint32_t blockCount_ = 0;
  std::atomic<yulmediatypes::TickTime> availableDuration_{0};
  yulmediatypes::TickTime processedTime_ = 0;
  KWB::InterfaceRef<AudioPeakFile> peakFile_;
  KWB::InterfaceRef<BlockVector> blocks_;
};

}  // namespace QV
