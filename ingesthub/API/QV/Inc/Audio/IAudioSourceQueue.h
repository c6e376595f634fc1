#pragma once

#include <cstdint>

#include "KWBFoundation/KWBUnknown.h"
#include "com/Guid.h"

namespace QV {

// The class id under which the process-wide audio source queue is made,
// as text and as a Guid.
inline constexpr const char* kAudioSourceQueueClassID = "906e2354-35b8-4988-82dc-5867839c6200";
inline constexpr com::GUID kAudioSourceQueueClassGuid{
    0x906E2354, 0x35B8, 0x4988, {0x82, 0xDC, 0x58, 0x67, 0x83, 0x9C, 0x62, 0x00}};

// {FE66652C-5788-450A-8E3D-87D5B21C2B86}
inline constexpr com::GUID kIID_IAudioSourceQueue{
    0xFE66652C, 0x5788, 0x450A, {0x8E, 0x3D, 0x87, 0xD5, 0xB2, 0x1C, 0x2B, 0x86}};

// The queue that prepares audio sources one at a time in the background, as
// the library's start, stop and console and the sources themselves see it.
class IAudioSourceQueue : public KWB::KWBUnknown {
 public:
  // Holds back (true) or lets go on (false) the next step of the work; also
  // makes a queue that was shut down run requests again.
  virtual void Pause(bool pause) = 0;
  virtual void PostConformationInitStarted() = 0;
  virtual void PostConformationInitEnded() = 0;
  // Sets or clears the flag that stops RunToCompletion; the previous value.
  virtual bool SetConformationPaused(bool paused) = 0;
  // Cancels every waiting source and waits until the running one has left
  // its step. `final` shuts the waveform queue down too.
  virtual void Shutdown(bool final) = 0;
};

}  // namespace QV
