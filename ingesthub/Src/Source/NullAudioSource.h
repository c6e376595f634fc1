#pragma once

#include <cstdint>
#include <string>

#include "AudioSourceImpl.h"
#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/WeakReference.h"
#include "Tapewell/BinaryData.h"

namespace QV {

// Silence with a stream's description (channels, rate, length), handed out
// for an audio stream while its importer is still preparing the file. Every
// read is silent, it has no background work and makes no peak file; its
// peaks count as there, so its waveform draws flat at once.
class INGESTHUB_API NullAudioSource final : public AudioSourceImpl {
 public:
  // 0x20070000 and the source in `*source`, or the failure of sizing it.
  // The station must not be empty.
  static std::int32_t Create(const KWB::InterfaceRef<KZ::IAudioSource>& stream,
                             const YW::BinaryData& settings, const yulmediatypes::FrameRate& rate,
                             KWB::InterfaceRef<KZ::IAudioSource>* source, const std::u16string& displayPath,
                             const std::u16string& mediaPath, std::uint32_t streamIndex,
                             const KWB::ImmutableString& station);

  std::int32_t AddRef() override { return holder_.AddStrong(); }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  KWB::WeakReference GetWeakReference() override { return holder_; }

  std::uint32_t GetSourceState() override { return YW::kSourceState_Growing; }
  std::int32_t ProcessStep(bool, const KWB::ImmutableString&) override { return 0; }
  KWB::ImmutableString GetStation() override { return station_; }
  void MarkFinished() override {}
  void OnCancelled() override {}

  std::int32_t GetAudio(const YW::BinaryData& binaryData, KZ::AudioBuffer& buffer,
                        yulmediatypes::TickTime position, bool flag) override;
  void PrefetchAudio(yulmediatypes::TickTime, std::uint32_t) override {}
  std::int32_t GetCachedAudio(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) override;
  std::int32_t GetCachedAudioConcurrent(yulmediatypes::TickTime start, KZ::AudioBuffer& buffer) override;

  bool IsFinished(bool) override { return true; }
  void RegisterFiles(std::int32_t) override {}
  void UpdateFileRegistration(std::int32_t, std::int32_t) override {}
  std::u16string GetFilePath() override { return {}; }
  std::u16string GetPeakFilePath() override { return {}; }
  std::int32_t RunToCompletion(const KWB::InterfaceRef<YW::IAbort>&, const KWB::ImmutableString&) override {
    return 0;
  }
  std::int32_t GetCacheFileSize(std::uint64_t*) override { return kResult_Success; }
  std::int32_t CopyCacheFiles(const std::u16string&, const std::u16string&) override {
    return kResult_Success;
  }
  void RefreshPeakFileGuid() override {}

 private:
  explicit NullAudioSource(KWB::WeakReference holder) : holder_(std::move(holder)) {}
  ~NullAudioSource() override = default;
  std::int32_t Initialize(const KWB::InterfaceRef<KZ::IAudioSource>& stream, const YW::BinaryData& settings,
                          const yulmediatypes::FrameRate& rate, const std::u16string& displayPath,
                          const std::u16string& mediaPath, std::uint32_t streamIndex,
                          const KWB::ImmutableString& station);

  KWB::WeakReference holder_;
  KWB::InterfaceRef<KZ::IAudioSource> stream_;
  YW::BinaryData settings_;
  std::u16string displayPath_, mediaPath_;
  std::uint32_t streamIndex_ = 0;
  KWB::ImmutableString station_;
};

}  // namespace QV
