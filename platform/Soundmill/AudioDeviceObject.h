#pragma once

#include <cstdint>

#include "KWBFoundation/KWBUnknown.h"
#include "com/Guid.h"

namespace QV {

// {C50F836C-F5ED-4b54-9316-D07E2F9B1DF6}: the class of the host's audio
// device object, made with KWB::CreateClassInstanceRef once registered.
inline constexpr com::GUID kCLSID_AudioDeviceObject{
    0xC50F836C, 0xF5ED, 0x4B54, {0x93, 0x16, 0xD0, 0x7E, 0x2F, 0x9B, 0x1D, 0xF6}};
// {A4D0BF1A-8C00-4733-8949-451C72284700}
inline constexpr com::GUID kIID_IAudioDeviceObject{
    0xA4D0BF1A, 0x8C00, 0x4733, {0x89, 0x49, 0x45, 0x1C, 0x72, 0x28, 0x47, 0x00}};

// The host's audio device as players see it: it also answers
// QV::IAudioDevice with the device's rate and layout (48 kHz stereo), and
// holds the device's host instance, the system's audio driver (SDL's audio
// subsystem), while anyone asks it to: between holds the driver is let go,
// under one it stays up however often outputs open and close. The holds
// are the process's, not the object's: any object gives one back.
class IAudioDeviceObject : public KWB::KWBUnknown {
 public:
  virtual void AcquireHostInstance() = 0;
  // Gives back one hold; with none outstanding it does nothing.
  virtual void ReleaseHostInstance() = 0;
};

// Registers and removes the class (the audio render library's start and
// stop do).
void RegisterAudioDeviceObjectClass();
void UnregisterAudioDeviceObjectClass();
// Holds on the host instance outstanding in the process, and whether the
// driver is up because of them.
std::int32_t AudioDeviceHostHolds();
bool AudioDeviceHostInstanceUp();

}  // namespace QV
