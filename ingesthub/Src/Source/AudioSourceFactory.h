#pragma once

#include <atomic>

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "Stackroot/SourceFactory.h"

namespace QV {

// "5CC3ADF1-363F-4987-AA9F-D50918CFAE31": the audio source factory's class
// id, registered with the library's start.
inline constexpr const char* kAudioSourceFactoryClassID = "5CC3ADF1-363F-4987-AA9F-D50918CFAE31";
inline constexpr com::GUID kAudioSourceFactoryClassGuid{
    0x5CC3ADF1, 0x363F, 0x4987, {0xAA, 0x9F, 0xD5, 0x09, 0x18, 0xCF, 0xAE, 0x31}};

// The process's audio source factory: makes rendered audio source files
// (RenderedAudioSourceFile) for callers that know only the media layer's
// source factory. It keeps nothing of what it makes. Any thread.
class INGESTHUB_API AudioSourceFactory final : public JQ::Deprecated::ISourceFactory {
 public:
  static KWB::InterfaceRef<AudioSourceFactory> Instance();

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  KWB::InterfaceRef<KZ::IAudioSourceFile> CreateFromGenerator(
      const KWB::InterfaceRef<JQ::IAudioRenderable>& generator, yulmediatypes::TickTime duration,
      yulmediatypes::TickTime start, const yulmediatypes::FrameRate& rate,
      const std::u16string& displayPath) override;
  KWB::InterfaceRef<KZ::IAudioSourceFile> CreateWithCachePath(
      const KWB::InterfaceRef<JQ::IAudioRenderable>& generator, yulmediatypes::TickTime duration,
      const yulmediatypes::FrameRate& rate, const std::u16string& displayPath,
      const std::u16string& cachePath) override;
  KWB::InterfaceRef<KZ::IAudioSourceFile> CreateWithExistingCachePath(
      const KWB::InterfaceRef<JQ::IAudioRenderable>& generator, yulmediatypes::TickTime duration,
      const yulmediatypes::FrameRate& rate, const std::u16string& displayPath,
      const std::u16string& cachePath) override;

 private:
  AudioSourceFactory() = default;
  ~AudioSourceFactory() = default;
  std::atomic<std::int32_t> references_{0};
};

}  // namespace QV
