#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/RefCounted.h"
#include "PlaystageExport.h"
#include "Soundmill/AudioRenderer.h"
#include "Stackroot/AudioRenderable.h"

namespace QV {

// The sound of a player that has none: silence at the host device's rate.
// Its renderable face tells the player's plug-in the layout (mono) and rate
// it is made for; the audio renderer plays its second face, which fills
// every channel with silence.
class PLAYSTAGE_API SilentAudioGenerator final : public KWB::RefCounted<JQ::IAudioRenderable>,
                                                 public KZ::IAudioRenderable {
 public:
  // A new generator with one reference.
  static KWB::InterfaceRef<JQ::IAudioRenderable> Create();

  std::int32_t AddRef() override { return RefCounted::AddRef(); }
  std::int32_t Release() override { return RefCounted::Release(); }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  YW::AudioChannelType GetChannelType() override { return YW::kAudioChannelType_Mono; }
  yulmediatypes::FrameRate GetSampleRate() override { return GetFrameRate(); }
  // The rate of the host's audio device; 44100 Hz in a host without one.
  // Throws KWB::NullInterfaceException when the device object does not
  // answer as a device.
  yulmediatypes::FrameRate GetFrameRate();
  // A generator of silence; the context is not read.
  std::int32_t CreateAudioGenerator(const KWB::InterfaceRef<KZ::IAudioRenderContext>& context,
                                    KWB::InterfaceRef<KZ::IAudioGenerator>* generator) override;
  // Silence renders the same at any time: nothing tells one apart.
  void WriteIdentity(std::vector<std::uint8_t>*) override {}

  void RenderAudio(yulmediatypes::TickTime start, double sampleRate, KZ::AudioBufferBase& out) override;

 private:
  SilentAudioGenerator() = default;
  ~SilentAudioGenerator() override = default;
};

}  // namespace QV
