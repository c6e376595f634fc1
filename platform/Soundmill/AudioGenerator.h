#pragma once

#include <cstdint>

#include "KWBFoundation/KWBUnknown.h"
#include "Soundmill/AudioBuffer.h"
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

}  // namespace KZ
