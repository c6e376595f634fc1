#pragma once

#include <cstdint>
#include <string>

#include "capture/audio/AudioFormat.h"
#include "framework/property/RefCounted.h"

namespace qd::audio {

// An audio output device. Devices are made by CreateAudioDevice with one
// reference for the caller.
class AudioDevice : public qd::RefCounted {
 public:
  virtual std::int32_t Start() = 0;
  virtual std::int32_t Prepare() = 0;
  virtual std::int32_t Stop() = 0;
  // Stores the sink (not owned) and its cookie; a sink is told the device
  // format at once.
  virtual std::int32_t SetNotification(notification_t* sink, std::uint32_t cookie) = 0;

 protected:
  AudioDevice() : RefCounted(1) {}
};

// Makes the device a name asks for: "@wave:" (or an empty name) the wave-out
// device, "@asio:<driver>" an ASIO driver, "@ks:" a kernel-streaming device;
// the prefix is compared without case. A device already in `*device` is
// released first. Returns 0 with the new device in `*device`, or a failure
// code with `*device` cleared.
std::int32_t CreateAudioDevice(const std::u16string& name, AudioDevice** device);

}  // namespace qd::audio
