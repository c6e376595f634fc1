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

// {736DD816-D514-4E89-A2B1-E1E59FA9E451}
inline constexpr com::GUID kIID_IAudioRenderable{
    0x736DD816, 0xD514, 0x4E89, {0xA2, 0xB1, 0xE1, 0xE5, 0x9F, 0xA9, 0xE4, 0x51}};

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
