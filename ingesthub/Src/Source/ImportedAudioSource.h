#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "AudioSourceImpl.h"
#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/WeakReference.h"
#include "Stackroot/MediaFileRegistry.h"
#include "Tapewell/BinaryData.h"
#include "yulcore/Guid.h"

namespace QV {

// {6C1D2E9A-4B57-4F08-93A1-7E5D0C2B8F64}: answered with the object itself.
inline constexpr com::GUID kClassID_ImportedAudioSource{
    0x6C1D2E9A, 0x4B57, 0x4F08, {0x93, 0xA1, 0x7E, 0x5D, 0x0C, 0x2B, 0x8F, 0x64}};

// An importer's audio stream played straight from its plug-in at the rate
// a caller asks for, in blocks of 65536 frames at that rate: a block is read
// from the stream when first wanted (resampled by the audio library's
// specialized resampler when the rates differ, primed with the stream's
// sound before the block, or silence before time 0, so that block 0 starts
// in step with the sound) and kept in the block store the media manager may
// thin out. Every read is served from whole blocks, so a piece read at any
// position, on any thread, is the same as that piece of one long read.
//
// Its peaks for the waveform live in a ".pek" of the source's identity
// (channels, rate, stream index, content Guid). One left by an earlier run
// is looked for in the given path, the media cache database, the peak
// lookup cache and the media's folder; otherwise a new one is made in the
// first folder that takes it (beside the media when the preference says
// so, else the media cache folder), created exclusively under a unique
// name, and filled one block a step on the audio source queue (the file
// importer queues the sources it makes). Steps post AudioPeakGeneration-
// Started, ...Progress (at most once per half second of the process clock)
// and ...Finished on the step's station, and
// KZ::AudioWaveformChangedMessage on the source's station. A generation
// given up by the queue deletes its unfinished file with the source.
//
// Without a media identity (the short Create) the source makes no peak
// file; so it is while the process suppresses peak files.
//
// Threads: reads come from any thread while the queue's job runs the steps;
// the busy counter admits one step at a time, and a cancel or DeleteFiles
// during a step waits for it.
class INGESTHUB_API ImportedAudioSource final : public AudioSourceImpl, public JQ::IFileOwner {
 public:
  // The result of preparing the source (0 or more) and the source in
  // `*source`; a negative result and no source for a rate the resampler
  // cannot make from the stream's (-1) or a length the block store cannot
  // hold. The station must not be empty.
  static std::int32_t Create(const KWB::InterfaceRef<KZ::IAudioSource>& stream,
                             const YW::BinaryData& privateData, const yulmediatypes::FrameRate& rate,
                             KWB::InterfaceRef<KZ::IAudioSource>* source, const std::u16string& displayPath,
                             const yulcore::utility::Guid& sourceGuid,
                             const yulcore::utility::Guid& mediaGuid, const std::u16string& mediaPath,
                             std::uint32_t streamIndex, const KWB::ImmutableString& sourceStation);
  // The same, trying the peak file at `knownPeakPath` first.
  static std::int32_t CreateWithPeakFile(
      const KWB::InterfaceRef<KZ::IAudioSource>& stream, const YW::BinaryData& privateData,
      const std::u16string& knownPeakPath, const yulmediatypes::FrameRate& rate,
      KWB::InterfaceRef<KZ::IAudioSource>* source, const std::u16string& displayPath,
      const yulcore::utility::Guid& sourceGuid, const yulcore::utility::Guid& mediaGuid,
      const std::u16string& mediaPath, std::uint32_t streamIndex, const KWB::ImmutableString& sourceStation);
  // A source without a media identity: blocks only, no peak file.
  static std::int32_t Create(const KWB::InterfaceRef<KZ::IAudioSource>& stream,
                             const YW::BinaryData& settings, const yulmediatypes::FrameRate& rate,
                             KWB::InterfaceRef<KZ::IAudioSource>* source);

  std::int32_t AddRef() override { return holder_.AddStrong(); }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  KWB::WeakReference GetWeakReference() override { return holder_; }

  // YW::ISource and the family's operations.
  std::int32_t ProcessStep(bool stop, const KWB::ImmutableString& station) override;
  void MarkFinished() override {}
  void OnCancelled() override;
  std::uint32_t GetStreamIndex() override { return streamIndex_; }
  bool ShouldQueue() override;
  KWB::InterfaceRef<JQ::IFileOwner> GetFileOwner();

  // KZ::IAudioSource
  // From the peak file once it is complete; otherwise (no peak file, or
  // one still being filled) from the samples the source reads, never flat
  // or waiting for want of peaks.
  KWB::InterfaceRef<KZ::IAudioWaveform> GetWaveform() override;
  std::int32_t GetAudio(const YW::BinaryData& binaryData, KZ::AudioBuffer& buffer,
                        yulmediatypes::TickTime position, bool doNotCache) override;

  // KZ::IAsyncAudioSource: loading ahead, and reads of the stored blocks
  // only (0xA007012F and silence where a block is not there).
  void PrefetchAudio(yulmediatypes::TickTime start, std::uint32_t frameCount) override;
  std::int32_t GetCachedAudio(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) override;
  std::int32_t GetCachedAudioConcurrent(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) override;

  // KZ::IAudioSourceFile
  bool IsFinished(bool acceptAnyway) override;
  void RegisterFiles(std::int32_t key) override;
  void UpdateFileRegistration(std::int32_t key, std::int32_t value) override;
  std::u16string GetFilePath() override { return PeakPath(); }
  std::u16string GetPeakFilePath() override { return PeakPath(); }
  // The sound is read from the importer whenever wanted: there is nothing
  // to run on the caller's thread.
  std::int32_t RunToCompletion(const KWB::InterfaceRef<YW::IAbort>&, const KWB::ImmutableString&) override {
    return 0;
  }
  std::int32_t GetCacheFileSize(std::uint64_t* size) override;
  std::int32_t CopyCacheFiles(const std::u16string& mediaPath, const std::u16string& destination) override;
  void RefreshPeakFileGuid() override;

  // JQ::IFileOwner
  void ReleaseFiles(const std::u16string& path) override;
  std::int32_t ReacquireFiles(const std::u16string& path) override;
  std::int32_t DeleteFiles(const std::u16string& path) override;

  static constexpr std::int32_t kResult_NotLoaded = static_cast<std::int32_t>(0xA007012Fu);
  static constexpr std::int32_t kResult_NoPeakFile = static_cast<std::int32_t>(0xA00C00CBu);
  bool ArePeaksComplete() const { return peaksComplete_.load(); }
  bool IsGenerating() const { return generationRunning_; }

  // The folder new peak files go to for attempt 0, 1 ...: beside the media
  // first when the preference says so and the media is there, then the
  // media cache folder; -1 past the last.
  std::int32_t GetPeakFolder(std::int32_t attempt, std::u16string* folder);
  // A peak file of this source's identity: the known path, the media cache
  // database's, the peak lookup cache's, or one in the media's folder. 0
  // with the path, or a negative result.
  std::int32_t FindPeakFile(const std::u16string& knownPeakPath, std::u16string* peakPath);

 private:
  explicit ImportedAudioSource(KWB::WeakReference holder) : holder_(std::move(holder)) {}
  ~ImportedAudioSource() override;

  std::int32_t Initialize(const KWB::InterfaceRef<KZ::IAudioSource>& stream,
                          const YW::BinaryData& privateData, const yulmediatypes::FrameRate& rate,
                          const std::u16string& knownPeakPath, const std::u16string& displayPath,
                          const yulcore::utility::Guid& sourceGuid, const yulcore::utility::Guid& mediaGuid,
                          const std::u16string& mediaPath, std::uint32_t streamIndex,
                          const KWB::ImmutableString& sourceStation, bool withPeaks);
  void PreparePeakFile(const std::u16string& knownPeakPath);
  // Makes a new peak file in the first folder that takes one: 0, or the
  // last failure.
  std::int32_t CreateNewPeakFile();
  bool IsMatching(const std::u16string& path);
  std::int32_t FindPeakFileInFolder(const std::u16string& folder, std::u16string* peakPath);
  void StorePeakFileInDatabase();
  std::int32_t Step(const KWB::ImmutableString& station);
  void StartGeneration(const KWB::ImmutableString& station);
  void EndGeneration(const KWB::ImmutableString& station);
  void ReleaseGeneration();
  std::u16string PeakPath();

  using Block = KWB::ObjectPtr<KZ::AudioBuffer>;
  // The stored block, or (with `load`) the block read from the stream and
  // stored unless `doNotCache`; empty past the last block, or when not
  // stored and not loaded.
  Block FindBlock(std::int64_t block, bool load, bool doNotCache = false);
  // Copies `frames` frames of block `block` from `offset` into `buffer` at
  // `to` when the block is cached; false (nothing copied) when it is not.
  bool CopyCachedFrames(std::int64_t block, std::uint32_t offset, KZ::AudioBufferBase& buffer,
                        std::uint32_t to, std::uint32_t frames);
  // Block `block` from the stream at the source's rate.
  std::int32_t ReadBlock(std::int64_t block, KZ::AudioBuffer& out);
  std::int32_t ReadCached(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer);

  KWB::WeakReference holder_;
  std::atomic<bool> peaksComplete_{false};
  bool discardPeakFile_ = false;
  std::atomic<bool> filesReleased_{false};
  bool withPeaks_ = true;
  // Whether a peak file was prepared: read by IsFinished on readers'
  // threads while the file owner's calls may prepare it again.
  std::atomic<bool> hasPeakFile_{false};
  KWB::InterfaceRef<KZ::IAudioSource> stream_;
  YW::BinaryData privateData_;
  KWB::CriticalSection pathLock_;
  std::u16string peakPath_;
  std::u16string displayPath_;
  std::u16string mediaPath_;
  std::uint32_t streamIndex_ = 0;
  yulcore::utility::Guid sourceGuid_;
  yulcore::utility::Guid mediaGuid_;
  KWB::ImmutableString sourceStation_;
  bool generationRunning_ = false;
  KWB::InterfaceRef<AudioPeakFile> peakWriter_;
  KWB::ObjectPtr<KZ::AudioBuffer> generationBuffer_;
  yulmediatypes::TickTime generationPosition_ = 0;
  std::int64_t startMicroseconds_ = 0;
  double lastProgress_ = 0;
  yulcore::utility::Guid queuedGuid_;
};

}  // namespace QV
