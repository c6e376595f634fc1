#include "capture/streams/DVDevice.h"

namespace qd::ctrl {

DVDevice::DVDevice(trovan::device::Device* device) : DeviceProducer(device) {}

DVDevice::~DVDevice() {
  // The device must stop handing us frames before the streams go.
  if (device_ != nullptr) device_->SetSink(nullptr);
  video_.Stop();
  audio_[0].Stop();
  audio_[1].Stop();
}

void DVDevice::WireStreams() {
  SetVideoStream(&video_);
  // A camera's picture is shown the moment it is decoded.
  video_.SetPresentWhenDecoded(true);
  for (int pair = 0; pair < 2; ++pair) {
    audio_[pair].SetChannelPair(pair);
    AddConsumer(&audio_[pair]);
  }
}

std::int32_t DVDevice::Deliver(Buffer* buffer) {
  if (buffer == nullptr) return -1;
  std::int64_t ticks = 0;
  if (device_ != nullptr) device_->GetTicksPerFrame(&ticks);
  const std::int64_t position = position_.fetch_add(ticks);
  buffer->time = position;
  buffer->duration = ticks;
  video_.Deliver(buffer);
  // Only the first pair is heard; the second stream waits for a caller.
  audio_[0].Deliver(buffer);
  video_.PresentUntil(position + ticks, VideoStream::kPresentDue);
  return 0;
}

}  // namespace qd::ctrl
