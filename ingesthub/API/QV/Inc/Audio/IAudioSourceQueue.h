#pragma once

#include <cstdint>

#include "KWBFoundation/KWBUnknown.h"
#include "com/Guid.h"

namespace QV {

// The class id under which the process-wide audio source queue is made.
inline constexpr const char* kAudioSourceQueueClassID = "906e2354-35b8-4988-82dc-5867839c6200";

// {FE66652C-5788-450A-8E3D-87D5B21C2B86}
inline constexpr com::GUID kIID_IAudioSourceQueue{
    0xFE66652C, 0x5788, 0x450A, {0x8E, 0x3D, 0x87, 0xD5, 0xB2, 0x1C, 0x2B, 0x86}};

// What the library's start, stop and console see of the queue that prepares
// audio sources one at a time in the background.
class IAudioSourceQueue : public KWB::KWBUnknown {
 public:
  // Holds back (true) or lets go on (false) the queue's background work.
  virtual void Pause(bool pause) = 0;
  // Stops the queue's work; `forGood` refuses every later queueing.
  virtual void Shutdown(bool forGood) = 0;
};

}  // namespace QV
