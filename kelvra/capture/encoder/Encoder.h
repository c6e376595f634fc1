#pragma once

#include <atomic>
#include <cstdint>

#include "capture/ctrl/BufferManager.h"
#include "framework/os/CriticalSection.h"
#include "framework/skeleton/WorkQueueHelper.h"

namespace trovan::device {
class Device;
}

namespace trovan::encoder {

// Encodes the frames of a raw capture device on a worker thread of its own
// ("TrovanEncoder"): frames are queued with their destination buffers and
// encoded in order; the raw frame then goes on to the device's monitor path
// and the encoded one, with the raw frame's times, to its recorder.
// Owned by std::shared_ptr: each queued request keeps the encoder alive.
class Encoder : public trovan::skeleton::WorkQueueSharedPtrHelper<Encoder> {
 public:
  using Buffer = qd::ctrl::BufferManager::Buffer;

  Encoder();
  // Stops (requests still queued run, find the encoder stopped and give
  // their buffers back) and lets the worker go.
  ~Encoder() override;

  // Encodes `source` into `destination` (which has memory); 0 or a failure.
  virtual std::int32_t Encode(Buffer* source, Buffer* destination) = 0;
  // Chooses the format by the capture plug-in's format index; 0, or
  // 0x80004005 for an index without a format (the format stays).
  virtual std::int32_t SetVideoFormat(std::int32_t index) = 0;

  // The device the frames come from and go back to.
  void SetSink(trovan::device::Device* device);
  // The device goes: no frame reaches it from now on, and requests still
  // queued only give their buffers back.
  void Detach();
  bool IsStopped() const { return stopped_.load(); }

  // Bytes of one encoded frame; 0 while no format is set (nothing is then
  // encoded).
  std::uint32_t GetFrameBytes();

  // Queues `source` (with the reference and use its caller held, and the
  // reference and use of its attached audio buffer) and `destination` (a
  // reference and a use, so its memory is its own while it waits) for
  // encoding; from now on the request returns them. Throws std::bad_weak_ptr
  // for an encoder no shared_ptr owns and KWB::NullInterfaceException after
  // Stop; the buffers stay the caller's then.
  void QueueEncode(Buffer* source, Buffer* destination);

  // Ends the use and reference a request holds: through the device while
  // there is one, else directly.
  void ReturnBuffer(Buffer*& buffer);
  // The raw frame to the monitor path; the encoded one (when there is one)
  // with the raw frame's position, time stamp and duration to the recorder.
  void DeliverEncoded(Buffer* source, Buffer* destination);
  // A frame that could not be encoded is missing from the recording: the
  // device counts it dropped and tells its recorder.
  void ReportFailedFrame();
  // The camera's sound no longer fits the format's frames as it comes and is
  // time-scaled: the device tells its recorder.
  void ReportSoundTimeScaled();

 protected:
  std::atomic<bool> stopped_{false};
  // Guards the sink; the calls to the device run under it (and take the
  // device's lock), so the device never calls in here holding its own lock
  // except to queue.
  qd::os::CriticalSection lock_;
  trovan::device::Device* sink_ = nullptr;
  // Guards the format, which the device sets and reads while it holds its
  // own lock: nothing is called out while it is held.
  qd::os::CriticalSection formatLock_;
  // The format, zero (aspect -1) until set.
  std::uint32_t sourceCode_ = 0;
  std::uint32_t destinationCode_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t frameBytes_ = 0;
  std::int32_t aspectMode_ = -1;
};

}  // namespace trovan::encoder
