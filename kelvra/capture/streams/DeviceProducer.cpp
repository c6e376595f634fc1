/*
 * Ties a capture device to the streams fed from it, holding a reference and acting as its sink
 * from construction to destruction. Prepare wires the streams through the subclass; Start then
 * runs the streams before the capture, and Stop halts them in the opposite order, so that capture
 * runs only while the streams are started.
 */
#include "capture/streams/DeviceProducer.h"

#include "base/Clock.h"
#include "capture/ctrl/VideoStream.h"
#include "framework/os/Sleep.h"

namespace qd::ctrl {

DeviceProducer::DeviceProducer(trovan::device::Device* device) : device_(device) {
  if (device_ != nullptr) {
    device_->AddRef();
    SetName(device_->GetName());
    device_->SetSink(this);
  }
}

DeviceProducer::~DeviceProducer() {
  if (device_ != nullptr) {
    device_->SetSink(nullptr);
    device_->Release();
  }
}

std::int32_t DeviceProducer::Prepare() {
  // Cleared so that a repeated Prepare doesn't add the same consumers a second time.
  consumerCount_ = 0;
  SetVideoStream(nullptr);
  WireStreams();
  return device_ != nullptr ? device_->SendIdentity() : 0;
}

std::int32_t DeviceProducer::Unprepare() { return device_ != nullptr ? device_->Reinitialise() : 0; }

std::int32_t DeviceProducer::Start(std::int64_t position, std::int64_t) {
  position_ = 0;
  const std::int32_t started = Producer::Start(position, kTime_Max);
  if (started < 0) return started;
  if (device_ == nullptr) return started;
  const std::int32_t result = device_->StartCapture();
  if (result < 0) {
    // Undoes the stream start above, so a failed capture start leaves no streams running.
    Producer::Stop();
    return result;
  }
  VideoStream* video = GetVideoStream();
  if (video != nullptr) {
    // Measured on the process clock, so a device that never sends a frame
    // costs a test no real time.
    base::Clock& clock = base::CurrentClock();
    // 8000 ms times 1000 gives a limit of 8,000,000 microseconds. Running out of time is no error:
    // Start still returns the capture's result.
    const std::int64_t until = clock.Microseconds() + static_cast<std::int64_t>(kFirstFrameWait) * 1000;
    while (!video->FirstBufferProcessed() && clock.Microseconds() < until) qd::os::Sleep(kFirstFrameStep);
  }
  return result;
}

void DeviceProducer::Stop() {
  if (device_ != nullptr) device_->StopCapture();
  Producer::Stop();
}

}  // namespace qd::ctrl
