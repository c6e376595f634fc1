#pragma once

#include <cstdint>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"

namespace KZ {

// {9B1E4C2A-7A3D-4E58-B0C6-2F8D51E9A034}
inline constexpr com::GUID kIID_IAudioWaveformBuffer{
    0x9B1E4C2A, 0x7A3D, 0x4E58, {0xB0, 0xC6, 0x2F, 0x8D, 0x51, 0xE9, 0xA0, 0x34}};

// Peaks of a stretch of sound: one list of 32-bit entries per channel (each
// entry packs two 16-bit values, the low half first), sized by its maker.
class IAudioWaveformBuffer : public KWB::KWBUnknown {
 public:
  virtual std::vector<std::vector<std::uint32_t>>& GetChannels() = 0;
};

// Where waveform buffers come from.
class AudioWaveformQueue {
 public:
  // A new, empty buffer (no channels).
  static KWB::InterfaceRef<IAudioWaveformBuffer> CreateAudioWaveformBuffer();
};

}  // namespace KZ
