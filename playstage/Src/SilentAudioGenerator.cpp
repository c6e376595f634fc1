/*
 * Gives a sound source that plays only silence, reachable through two renderable interfaces of the
 * same object. Its frame rate follows the audio device where there is one. Silence comes either
 * from a generator made by the audio renderer factory or from zeros written straight into the
 * caller's buffer.
 */
#include "SilentAudioGenerator.h"

#include <algorithm>

#include "KWBFoundation/ClassFactory.h"
#include "Soundmill/AudioDeviceObject.h"
#include "Soundmill/AudioGenerator.h"

namespace QV {

KWB::InterfaceRef<JQ::IAudioRenderable> SilentAudioGenerator::Create() {
  return KWB::InterfaceRef<JQ::IAudioRenderable>(
      static_cast<JQ::IAudioRenderable*>(new SilentAudioGenerator));
}

std::int32_t SilentAudioGenerator::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == JQ::kIID_IAudioRenderable || iid == KWB::kIID_KWBUnknown) {
    *object = static_cast<JQ::IAudioRenderable*>(this);
  } else if (iid == KZ::kIID_IAudioRenderable) {
    *object = static_cast<KZ::IAudioRenderable*>(this);
  } else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

yulmediatypes::FrameRate SilentAudioGenerator::GetFrameRate() {
  // Without an audio device object the rate falls back to 44100; an object that exists but yields
  // no device throws instead.
  const KWB::InterfaceRef<KWB::KWBUnknown> object = KWB::CreateClassInstanceRef(kCLSID_AudioDeviceObject);
  if (!object) return yulmediatypes::kFrameRate_Audio44100;
  const auto holder = KWB::QueryRef<IAudioDeviceObject>(object.Get(), kIID_IAudioDeviceObject);
  const auto device = holder ? KWB::QueryRef<IAudioDevice>(holder.Get(), kIID_IAudioDevice)
                             : KWB::InterfaceRef<IAudioDevice>();
  if (!device) throw KWB::NullInterfaceException();
  return yulmediatypes::FrameRate(device->GetSampleRate());
}

std::int32_t SilentAudioGenerator::CreateAudioGenerator(const KWB::InterfaceRef<KZ::IAudioRenderContext>&,
                                                        KWB::InterfaceRef<KZ::IAudioGenerator>* generator) {
  return KZ::AudioRendererFactory::CreateSilentRenderer(YW::kAudioChannelType_Mono, generator);
}

void SilentAudioGenerator::RenderAudio(yulmediatypes::TickTime, double, KZ::AudioBufferBase& out) {
  // A channel without a buffer is skipped; the others get GetNumFrames() zeros each.
  for (std::uint32_t c = 0; c < out.GetNumChannels(); ++c)
    if (float* channel = out.GetChannel(c)) std::fill(channel, channel + out.GetNumFrames(), 0.0f);
}

}  // namespace QV
