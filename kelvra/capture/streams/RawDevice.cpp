/*
 * Splits each captured buffer into its attached sound and its picture. Deliver stamps the sound
 * with the picture's time and duration, feeds it to the first audio stream, then passes the
 * picture to the video stream and presents what is due.
 */
#include "capture/streams/RawDevice.h"

namespace qd::ctrl {

RawDevice::RawDevice(trovan::device::Device* device) : DeviceProducer(device) {}

RawDevice::~RawDevice() {
  if (device_ != nullptr) device_->SetSink(nullptr);
  video_.Stop();
  audio_[0].Stop();
  audio_[1].Stop();
}

void RawDevice::WireStreams() {
  SetVideoStream(&video_);
  // A camera's picture is shown the moment it is decoded.
  video_.SetPresentWhenDecoded(true);
  AddConsumer(&audio_[0]);
  AddConsumer(&audio_[1]);
}

std::int32_t RawDevice::Deliver(Buffer* buffer) {
  if (buffer == nullptr) return -1;
  if (Buffer* audio = buffer->AttachedAudio()) {
    audio->time = buffer->time;
    audio->duration = buffer->duration;
    audio_[0].Deliver(audio);
    // Detached once delivered, so the picture travels on without it.
    buffer->AttachAudio(nullptr);
  }
  position_ = buffer->time;
  video_.Deliver(buffer);
  video_.PresentUntil(buffer->time, VideoStream::kPresentDue);
  return 0;
}

}  // namespace qd::ctrl
