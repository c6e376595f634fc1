#pragma once

#include "capture/streams/DeviceProducer.h"
#include "capture/streams/RawAudioStream.h"
#include "capture/streams/RawVideoStream.h"

namespace qd::ctrl {

// The producer of a device that delivers uncompressed pictures, each with
// the audio captured alongside attached.
class RawDevice : public DeviceProducer {
 public:
  explicit RawDevice(trovan::device::Device* device);

  std::int32_t Deliver(Buffer* buffer) override;

  RawVideoStream& Video() { return video_; }
  RawAudioStream& Audio(int n) { return audio_[n == 0 ? 0 : 1]; }

 protected:
  ~RawDevice() override;
  void WireStreams() override;

 private:
  RawAudioStream audio_[2]{RawAudioStream(true), RawAudioStream(true)};
  RawVideoStream video_{true};
};

}  // namespace qd::ctrl
