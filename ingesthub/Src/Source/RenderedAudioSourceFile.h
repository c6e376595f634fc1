#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "AudioSourceFileImpl.h"
#include "IngesthubExport.h"
#include "Stackroot/AudioRenderable.h"

namespace QV {

class CompilerMixer;

// {8064EC88-7E1B-47F3-ACE3-9FDF3958A06A}
inline constexpr com::GUID kClassID_RenderedAudioSourceFile{
    0x8064EC88, 0x7E1B, 0x47F3, {0xAC, 0xE3, 0x9F, 0xDF, 0x39, 0x58, 0xA0, 0x6A}};

// The sound of a renderable (an edited sequence's audio) rendered to a
// ".cfa" beside its ".pek", played like any other file-backed source. A
// complete pair of the same content (the renderable's identity, the start
// time and the length) makes it finished at once; otherwise its render
// run, one block of 65536 frames a step on the audio source queue (or all
// steps on the caller's thread with RunToCompletion), mixes the renderable
// block by block from the start time, writes each block and adds it to the
// peaks. The ".cfa" is made by the first step, exclusively. A run always
// writes every block of the block count, so a length of exactly n blocks
// gives n + 1 (the last past the end of the sound).
//
// A failed run (the mixer cannot start, the ".cfa" cannot be made or
// written, any exception) reports 0xA00700C9 (the mixer's start failure,
// writes) or its own failure, deletes both files and leaves the source
// finished with the failure; a stopped run leaves its files to go with the
// source.
//
// Messages on the step's station ("QV.Station.RenderedAudioSource" unless
// the step names another): RenderedAudioSourceProcessingStarted,
// ...Progress after every block but the last, ...Finished.
class INGESTHUB_API RenderedAudioSourceFile final : public AudioSourceFileImpl {
 public:
  static constexpr std::int32_t kResult_CannotWrite = static_cast<std::int32_t>(0xA00700C9u);

  // The sound of `generator` from `start` for `duration` at `rate`, in
  // new files named after `displayPath` in the back end's first cache
  // folder (or the pair an earlier render left there).
  static KWB::InterfaceRef<KZ::IAudioSource> CreateFromGenerator(
      const KWB::InterfaceRef<JQ::IAudioRenderable>& generator, yulmediatypes::TickTime duration,
      yulmediatypes::TickTime start, const yulmediatypes::FrameRate& rate, const std::u16string& displayPath);
  // From time zero, trying the ".cfa" at `cachePath` first.
  static KWB::InterfaceRef<KZ::IAudioSource> CreateWithCachePath(
      const std::u16string& cachePath, const std::u16string& displayPath,
      const KWB::InterfaceRef<JQ::IAudioRenderable>& generator, yulmediatypes::TickTime duration,
      const yulmediatypes::FrameRate& rate);
  // The same, the content taken from the ".pek" beside `cachePath` when it
  // names one.
  static KWB::InterfaceRef<KZ::IAudioSource> CreateWithExistingCachePath(
      const std::u16string& cachePath, const std::u16string& displayPath,
      const KWB::InterfaceRef<JQ::IAudioRenderable>& generator, yulmediatypes::TickTime duration,
      const yulmediatypes::FrameRate& rate);

  // The content Guid of a render: the renderable's identity bytes, the
  // start time and the length.
  static yulcore::utility::Guid ContentGuid(const KWB::InterfaceRef<JQ::IAudioRenderable>& generator,
                                            yulmediatypes::TickTime start, yulmediatypes::TickTime duration);

  std::int32_t AddRef() override { return holder_.AddStrong(); }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  KWB::WeakReference GetWeakReference() override { return holder_; }

  std::int32_t ProcessStep(bool stop, const KWB::ImmutableString& station) override;
  KWB::ImmutableString GetStation() override;
  void OnCancelled() override;
  bool CreatesCacheFile() override { return false; }
  yulcore::utility::Guid GetSourceGuid() override { return contentGuid_; }
  std::int32_t GetCacheFolder(std::int32_t attempt, std::u16string* folder) override;

  bool IsRendering() const { return renderStarted_; }

 private:
  struct Run;

  explicit RenderedAudioSourceFile(KWB::WeakReference holder);
  ~RenderedAudioSourceFile() override;
  static KWB::InterfaceRef<KZ::IAudioSource> Make(const std::u16string& cachePath, bool guidFromPeakFile,
                                                  const KWB::InterfaceRef<JQ::IAudioRenderable>& generator,
                                                  yulmediatypes::TickTime duration,
                                                  yulmediatypes::TickTime start,
                                                  const yulmediatypes::FrameRate& rate,
                                                  const std::u16string& displayPath);
  std::int32_t Step(const KWB::ImmutableString& station);
  std::int32_t StartRun(const KWB::ImmutableString& station);
  void DeleteCacheFiles();

  KWB::WeakReference holder_;
  KWB::InterfaceRef<JQ::IAudioRenderable> generator_;
  yulmediatypes::TickTime start_ = 0;
  bool renderStarted_ = false;
  bool discardFiles_ = false;
  bool madeFiles_ = false;  // this source's run made the ".cfa" and ".pek"
  std::unique_ptr<Run> run_;
  yulcore::utility::Guid contentGuid_;
};

}  // namespace QV
