#pragma once

#include "capture/streams/DeviceProducer.h"
#include "capture/streams/HDVAudioStream.h"
#include "capture/streams/HDVVideoStream.h"
#include "mediafiles/mpeg/TransportSplitter.h"

namespace qd::ctrl {

// The producer of an HDV device: buffers hold transport packets, which are
// split into video and audio PES packets; each PES travels in a pool buffer
// of its own to its stream, stamped with its time stamp.
class HDVDevice : public DeviceProducer, private qd::mpeg::TransportSplitter {
 public:
  explicit HDVDevice(trovan::device::Device* device);

  std::int32_t Deliver(Buffer* buffer) override;

  HDVVideoStream& Video() { return video_; }
  HDVAudioStream& Audio() { return audio_; }

 protected:
  ~HDVDevice() override;
  void WireStreams() override;

 private:
  int OnVideoPacket(StreamEntry& entry, const qd::mpeg::PESPacket& packet) override;
  int OnAudioPacket(StreamEntry& entry, const qd::mpeg::PESPacket& packet) override;
  // A pool buffer holding the PES payload, stamped with its time stamp in
  // ticks (0 without one); null when none could be had.
  Buffer* CopyPayload(const qd::mpeg::PESPacket& packet, std::int64_t* time, bool* stamped);

  HDVVideoStream video_{true};
  HDVAudioStream audio_{true};
};

}  // namespace qd::ctrl
