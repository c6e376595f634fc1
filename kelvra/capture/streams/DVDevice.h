#pragma once

#include "capture/streams/DVAudioStream.h"
#include "capture/streams/DVVideoStream.h"
#include "capture/streams/DeviceProducer.h"

namespace qd::ctrl {

// The producer of a DV device: every buffer is one DV frame, decoded for the
// monitor and for the first stereo pair of its audio.
class DVDevice : public DeviceProducer {
 public:
  explicit DVDevice(trovan::device::Device* device);

  std::int32_t Deliver(Buffer* buffer) override;

  DVVideoStream& Video() { return video_; }
  DVAudioStream& Audio(int pair) { return audio_[pair == 0 ? 0 : 1]; }

 protected:
  ~DVDevice() override;
  void WireStreams() override;

 private:
  DVVideoStream video_{true};
  DVAudioStream audio_[2]{DVAudioStream(true), DVAudioStream(true)};
};

}  // namespace qd::ctrl
