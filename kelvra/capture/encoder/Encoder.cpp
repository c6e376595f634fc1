/*
 * Moves frames from the capture device through the worker and back. QueueEncode wraps the buffers
 * in a request, which calls Encode on the worker, then delivers the results and returns the
 * buffers through the methods here. Calls to the device test sink_ and run under lock_, so Detach
 * waits for one in progress before it clears the sink.
 */
#include "capture/encoder/Encoder.h"

#include "KWBFoundation/InterfaceRef.h"
#include "capture/device/Device.h"
#include "capture/encoder/EncoderRequest.h"

namespace trovan::encoder {

Encoder::Encoder() : WorkQueueSharedPtrHelper(3, -1, "TrovanEncoder", "TrovanEncoderBase") {}

Encoder::~Encoder() {
  stopped_ = true;
  {
    qd::os::CriticalSectionLock hold(lock_);
    sink_ = nullptr;
  }
  // lock_ is free again by now, since a request that runs during the stop takes it in
  // ReturnBuffer.
  Stop(true);
}

void Encoder::SetSink(trovan::device::Device* device) {
  qd::os::CriticalSectionLock hold(lock_);
  sink_ = device;
}

void Encoder::Detach() {
  qd::os::CriticalSectionLock hold(lock_);
  sink_ = nullptr;
  stopped_ = true;
}

std::uint32_t Encoder::GetFrameBytes() {
  qd::os::CriticalSectionLock hold(formatLock_);
  return frameBytes_;
}

void Encoder::QueueEncode(Buffer* source, Buffer* destination) {
  // The raw pointer is kept for ForgetBuffers, which must run before the throw: ~EncoderRequest
  // returns whatever buffers it still holds.
  auto* created = new EncoderRequest(shared_from_this(), source, destination);
  auto request = KWB::InterfaceRef<KWB::IThreadedQueueRequest>(created);
  KWB::InterfaceRef<KWB::ThreadedWorkQueue> queue = GetWorkQueue();
  if (!queue || queue->QueueRequest(request.Get()) != 0) {
    // What was not queued stays the caller's.
    created->ForgetBuffers();
    throw KWB::NullInterfaceException();
  }
}

void Encoder::ReturnBuffer(Buffer*& buffer) {
  if (buffer == nullptr) return;
  qd::os::CriticalSectionLock hold(lock_);
  if (sink_ != nullptr) {
    sink_->ReturnBuffer(buffer);
  } else {
    // Clearing the request's own pointer makes a later ReturnAll skip this buffer instead of
    // dropping its use and reference twice.
    Buffer* gone = buffer;
    buffer = nullptr;
    gone->Unuse();
    gone->Release();
  }
}

// A null `destination` marks a failed encode, which is still shown. Neither buffer is returned
// here; the request does that afterwards.
void Encoder::DeliverEncoded(Buffer* source, Buffer* destination) {
  qd::os::CriticalSectionLock hold(lock_);
  if (sink_ == nullptr) return;
  sink_->Forward(source);
  if (destination != nullptr) {
    destination->time = source->time;
    destination->deviceTime = source->deviceTime;
    destination->duration = source->duration;
    sink_->PassToRecorder(destination);
  }
}

void Encoder::ReportFailedFrame() {
  qd::os::CriticalSectionLock hold(lock_);
  if (sink_ != nullptr) sink_->ReportDroppedFrame();
}

void Encoder::ReportSoundTimeScaled() {
  qd::os::CriticalSectionLock hold(lock_);
  if (sink_ != nullptr) sink_->ReportSoundTimeScaled();
}

}  // namespace trovan::encoder
