#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Soundmill/AudioGenerator.h"
#include "Tapewell/Abort.h"
#include "Tapewell/AudioTypes.h"
#include "com/Guid.h"
#include "yulmediatypes/FrameRate.h"

namespace JQ {

// {E2520795-ED7E-45F4-B5A7-AB94C457E375}
inline constexpr com::GUID kIID_IAudioRenderable{
    0xE2520795, 0xED7E, 0x45F4, {0xB5, 0xA7, 0xAB, 0x94, 0xC4, 0x57, 0xE3, 0x75}};

// Sound that can be rendered, such as a sequence's audio: its channel
// layout and rate, generators of it for a render context, and the identity
// bytes of what it renders (equal bytes, equal sound).
class IAudioRenderable : public KWB::KWBUnknown {
 public:
  virtual YW::AudioChannelType GetChannelType() = 0;
  virtual yulmediatypes::FrameRate GetSampleRate() = 0;
  // 0 and a generator in `*generator`, or a failure and none.
  virtual std::int32_t CreateAudioGenerator(const KWB::InterfaceRef<KZ::IAudioRenderContext>& context,
                                            KWB::InterfaceRef<KZ::IAudioGenerator>* generator) = 0;
  // Appends the identity bytes to `bytes`.
  virtual void WriteIdentity(std::vector<std::uint8_t>* bytes) = 0;
  // Readies the renderable for a render (the two arguments are the sequence
  // library's); `abort` may be empty. 0 here.
  virtual std::int32_t PrepareForRendering(std::int32_t, std::int32_t, const KWB::InterfaceRef<YW::IAbort>&) {
    return 0;
  }
  // Counts the renderable's changes; 0 here.
  virtual std::int32_t GetChangeCount() { return 0; }
  // The renderable's name; none here.
  virtual std::u16string GetRenderableName() { return {}; }
};

}  // namespace JQ
