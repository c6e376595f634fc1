#pragma once

#include <cstdint>

#include "KWBFoundation/KWBUnknown.h"
#include "Soundmill/AudioBufferBase.h"
#include "com/Guid.h"
#include "yulmediatypes/TickTime.h"

namespace KZ {

// {56F3E62A-661E-4E82-B36C-CF685A5C555E}
inline constexpr com::GUID kIID_IBufferedAudioSource{
    0x56F3E62A, 0x661E, 0x4E82, {0xB3, 0x6C, 0xCF, 0x68, 0x5A, 0x5C, 0x55, 0x5E}};

// Audio served from a cache that fills in the background: ranges are asked
// for ahead, and samples are copied out later, with or without waiting for
// what is still on its way.
class IBufferedAudioSource : public KWB::KWBUnknown {
 public:
  // Starts reading what covers `frames` sample frames from `start`. Always 0.
  virtual std::int32_t Prefetch(yulmediatypes::TickTime start, std::uint32_t frames) = 0;
  // Fills every frame of `buffer` from `position`, calling its CompleteFill
  // at the end. 0 when filled; a time-out note (0x200F0002) or a failure
  // code when data could not be had in time.
  virtual std::int32_t GetAudio(yulmediatypes::TickTime position, AudioBufferBase& buffer, bool wait) = 0;
};

}  // namespace KZ
