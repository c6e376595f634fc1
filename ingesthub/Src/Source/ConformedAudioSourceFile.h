#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "AudioSourceFileImpl.h"
#include "IngesthubExport.h"
#include "PeakFiles.h"
#include "Soundmill/AudioResampler.h"
#include "Tapewell/BinaryData.h"

namespace QV {

// {2F0649F1-F998-4657-A02A-C53A9A4DF917}
inline constexpr com::GUID kClassID_ConformedAudioSourceFile{
    0x2F0649F1, 0xF998, 0x4657, {0xA0, 0x2A, 0xC5, 0x3A, 0x9A, 0x4D, 0xF9, 0x17}};

// The sound of an importer's audio stream conformed to a target rate as
// float planes in a ".cfa" beside its ".pek". Matching files of an earlier
// run make it finished at once; otherwise its conform run, one block of
// 65536 frames a step on the audio source queue, fills them: each block is
// read from the stream (resampled in chunks of 512 output frames when the
// rates differ), written, added to the peaks and then counted, so readers
// see it. A run always ends with every block of the block count written,
// zeros past the end of the sound, so the next search takes the files.
//
// A failed run (the ".cfa" cannot be written, the stream cannot be read,
// memory runs out, any other exception) reports its result, deletes both
// files, takes the source out of the audio source pool (so the next
// request for the stream conforms afresh instead of playing the failure)
// and leaves the source finished with the failure. A run given up by
// the queue leaves its files to be deleted with the source.
//
// Messages: AudioConformationStarted, ...Progress (at most once per half
// second of the process clock) and ...Finished on the run's station
// ("QV.Station.ConformedAudio" unless the step names another),
// KZ::AudioWaveformChangedMessage on the creator's station.
class INGESTHUB_API ConformedAudioSourceFile final : public AudioSourceFileImpl {
 public:
  // The source, or null when it cannot be made; a source whose preparation
  // failed is still answered, with the failure as its last result.
  static KWB::InterfaceRef<KZ::IAudioSource> Create(
      KWB::InterfaceRef<KZ::IAudioSource> input, const YW::BinaryData& privateData,
      const yulmediatypes::FrameRate& targetRate, const std::u16string& displayPath,
      const yulcore::utility::Guid& sourceGuid, const yulcore::utility::Guid& mediaGuid,
      const std::u16string& mediaPath, std::uint32_t streamIndex, const KWB::ImmutableString& sourceStation);
  // The same, trying the ".cfa" at `cachePath` first.
  static KWB::InterfaceRef<KZ::IAudioSource> Create(
      const std::u16string& cachePath, KWB::InterfaceRef<KZ::IAudioSource> input,
      const YW::BinaryData& privateData, const yulmediatypes::FrameRate& targetRate,
      const std::u16string& displayPath, const yulcore::utility::Guid& sourceGuid,
      const yulcore::utility::Guid& mediaGuid, const std::u16string& mediaPath, std::uint32_t streamIndex,
      const KWB::ImmutableString& sourceStation);

  std::int32_t AddRef() override { return holder_.AddStrong(); }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  KWB::WeakReference GetWeakReference() override { return holder_; }

  std::int32_t ProcessStep(bool stop, const KWB::ImmutableString& station) override;
  KWB::ImmutableString GetStation() override;
  void OnCancelled() override;
  std::uint32_t GetStreamIndex() override { return streamIndex_; }
  void ReadFromSource(std::int64_t frame, KZ::AudioBuffer& buffer) override;
  std::u16string GetMediaPath() override { return mediaPath_; }
  std::int32_t GetCacheFolder(std::int32_t attempt, std::u16string* folder) override {
    return CacheFolderFor(mediaPath_, attempt, folder);
  }
  yulcore::utility::Guid GetSourceGuid() override { return sourceGuid_; }
  // The files the media cache database knows for this stream at this rate
  // ("cfa48000", "pek48000"), and their recording after a run that went well.
  std::int32_t FindRegisteredCacheFiles(std::u16string* cachePath, std::u16string* peakPath) override;
  void RegisterCacheFiles() override;

  // Taken off the queue, the source leaves the pool too: the next request
  // for the stream makes a source of its own.
  void Dequeue() override;

  void ReleaseFiles() override;
  std::int32_t ReacquireFiles() override;
  // Takes the source off the queue and waits for a running step to return
  // before both files go, so no step writes or records them afterwards.
  std::int32_t DeleteFiles() override;
  using AudioSourceFileImpl::DeleteFiles;
  using AudioSourceFileImpl::ReleaseFiles;
  bool IsRunning() const { return running_; }

 private:
  ConformedAudioSourceFile(KWB::WeakReference holder);
  ~ConformedAudioSourceFile() override;

  std::int32_t InitializeFrom(const std::u16string& cachePath, KWB::InterfaceRef<KZ::IAudioSource> input,
                              const YW::BinaryData& privateData, const yulmediatypes::FrameRate& targetRate,
                              const std::u16string& displayPath, const yulcore::utility::Guid& sourceGuid,
                              const yulcore::utility::Guid& mediaGuid, const std::u16string& mediaPath,
                              std::uint32_t streamIndex, const KWB::ImmutableString& sourceStation);
  std::int32_t Step(const KWB::ImmutableString& station);
  std::int32_t StartRun(const KWB::ImmutableString& station);
  // The input's samples from `frame` (at the input's rate) into `buffer`:
  // its result.
  std::int32_t ReadInput(std::int64_t frame, KZ::AudioBuffer& buffer);
  // Writes the output block, adds its peaks and counts it: false (and the
  // failure reported) when the write failed.
  bool WriteBlock(const KWB::ImmutableString& station);
  // Writes silent blocks until every block of the block count is there.
  bool WriteRemainingBlocks(const KWB::ImmutableString& station);
  void Progress(const KWB::ImmutableString& station);
  void EndRun(const KWB::ImmutableString& station);
  void ReleaseRun();
  void DeleteCacheFiles();

  KWB::WeakReference holder_;
  KWB::InterfaceRef<KZ::IAudioSource> input_;
  YW::BinaryData privateData_;
  bool running_ = false;
  std::u16string mediaPath_;
  std::uint32_t streamIndex_ = 0;
  KWB::ImmutableString sourceStation_;
  bool discardFiles_ = false;
  yulcore::utility::Guid mediaGuid_;
  yulcore::utility::Guid sourceGuid_;
  bool filesReleased_ = false;

  // The run's state.
  struct Run;
  std::unique_ptr<Run> run_;
};

}  // namespace QV
