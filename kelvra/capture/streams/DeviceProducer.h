#pragma once

#include <atomic>
#include <cstdint>

#include "capture/ctrl/BufferManager.h"
#include "capture/ctrl/Producer.h"
#include "capture/device/Device.h"

namespace qd::ctrl {

// The producer of a capture device: the device hands it every captured
// buffer (it is the device's sink), it stamps the buffer with the running
// position, passes it to its streams and presents the video up to that
// position at once, so live video never waits for the controller clock.
// One subclass per device kind wires the streams.
class DeviceProducer : public Producer, public BufferManager::Consumer {
 public:
  using Buffer = BufferManager::Buffer;

  // How long Start waits for the first decoded frame, and in which steps.
  static constexpr std::uint32_t kFirstFrameWait = 8000;
  static constexpr std::uint32_t kFirstFrameStep = 10;

  // Holds the device and becomes its sink.
  explicit DeviceProducer(trovan::device::Device* device);

  std::int32_t Prepare() override;
  std::int32_t Unprepare() override;

  using Producer::Start;
  // Starts the streams, then capture; waits for the first picture.
  std::int32_t Start(std::int64_t position, std::int64_t end) override;
  void Stop() override;
  void* GetDevice() override { return device_; }
  trovan::device::Device* Device() const { return device_; }

  // The consumer part's start: the device drives delivery itself.
  std::int32_t Start() override { return 0; }

  std::int64_t Position() const { return position_.load(); }

 protected:
  ~DeviceProducer() override;

  // Adds the main video stream and the consumers (in their order).
  virtual void WireStreams() = 0;

  trovan::device::Device* device_;
  std::atomic<std::int64_t> position_{0};
};

}  // namespace qd::ctrl
