#pragma once

#include <atomic>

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
  // Video PES payloads handed to the video stream so far.
  std::uint32_t VideoBuffersSent() const { return videoBuffersSent_.load(); }
  HDVAudioStream& Audio() { return audio_; }

 protected:
  ~HDVDevice() override;
  void WireStreams() override;

 private:
  int OnVideoPacket(StreamEntry& entry, const qd::mpeg::PESPacket& packet) override;
  int OnAudioPacket(StreamEntry& entry, const qd::mpeg::PESPacket& packet) override;
  void OnPicturesLost(const StreamEntry& entry, std::uint32_t pictures, int cause) override;
  void OnStreamIgnored(const StreamEntry& entry) override;
  // A pool buffer holding the PES payload, stamped with its time stamp in
  // ticks (0 without one); null when none could be had.
  Buffer* CopyPayload(const qd::mpeg::PESPacket& packet, std::int64_t* time, bool* stamped);

  HDVVideoStream video_{true};
  HDVAudioStream audio_{true};
  // Pictures lost since the last video buffer went out, told with the next.
  std::uint32_t lostPictures_ = 0;
  int lossCause_ = 0;
  std::atomic<std::uint32_t> videoBuffersSent_{0};
};

}  // namespace qd::ctrl
