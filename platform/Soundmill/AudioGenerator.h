#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioSource.h"
#include "Tapewell/AudioTypes.h"
#include "com/Guid.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace KZ {

// {07155D38-AF26-4B71-8B9C-5B9417E44369}
inline constexpr com::GUID kIID_IAudioRenderContext{
    0x07155D38, 0xAF26, 0x4B71, {0x8B, 0x9C, 0x5B, 0x94, 0x17, 0xE4, 0x43, 0x69}};

// What a renderable makes its generators for: the rate and the channel
// layout wanted. A renderable brackets the making of its generators with
// the two creation calls.
class IAudioRenderContext : public KWB::KWBUnknown {
 public:
  virtual yulmediatypes::FrameRate GetSampleRate() = 0;
  virtual YW::AudioChannelType GetChannelType() = 0;
  virtual void BeginGeneratorCreation() = 0;
  virtual void EndGeneratorCreation() = 0;
};

// {B115B033-4C48-4F9F-87FA-42BC5013F9BC}
inline constexpr com::GUID kIID_IAudioGenerator{
    0xB115B033, 0x4C48, 0x4F9F, {0x87, 0xFA, 0x42, 0xBC, 0x50, 0x13, 0xF9, 0xBC}};

// Makes sound at its context's rate: fills every frame of every channel of
// `buffer` with the sound from `start` on (silence past its end). 0, or a
// failure with the buffer silent.
class IAudioGenerator : public KWB::KWBUnknown {
 public:
  virtual std::int32_t GenerateAudio(yulmediatypes::TickTime start, AudioBuffer& buffer) = 0;
};

// Makes the generators that stream a source's sound.
class AudioRendererFactory {
 public:
  // A generator of `source` for `context` (its rate must be the source's:
  // -1 otherwise, and for a missing source): each GenerateAudio reads the
  // source at the asked time. `channel` -1 (all channels) and `speed` 1 are
  // the only values it plays; `clock` is not used. 0 and the generator in
  // `*generator`, or a failure and none.
  static std::int32_t CreateAudioStreamRenderer(const KWB::InterfaceRef<IAudioRenderContext>& context,
                                                const yulmediatypes::FrameRate& rate,
                                                const KWB::InterfaceRef<IAudioSource>& source,
                                                std::int32_t channel, double speed,
                                                const KWB::InterfaceRef<KWB::KWBUnknown>& clock,
                                                KWB::InterfaceRef<IAudioGenerator>* generator);
  // A generator of silence for a sound of `channelType` (it fills any
  // buffer it is given): 0 and the generator in `*generator`.
  static std::int32_t CreateSilentRenderer(YW::AudioChannelType channelType,
                                           KWB::InterfaceRef<IAudioGenerator>* generator);
};

}  // namespace KZ
