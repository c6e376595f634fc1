/*
 * Runs a worker thread that takes buffers from a queue and hands them to Process one at a time.
 * Deliver fills the queue, Start reopens it and creates the thread, and Stop closes it and joins.
 * Stop must not be called on the stream thread, which would then wait for itself.
 */
#include "capture/ctrl/SampleStream.h"

#include <cstdio>

#include "framework/os/WaitObject.h"
#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("capture.samplestream")

namespace qd::ctrl {

SampleStream::SampleStream(bool dropWhenLate) : dropWhenLate_(dropWhenLate) {}

// Derived members are already gone here, so a derived class whose Process uses them has to stop
// the thread in its own destructor.
SampleStream::~SampleStream() { SampleStream::Stop(); }

std::int32_t SampleStream::Deliver(Buffer* buffer) {
  if (buffer == nullptr) return -1;
  return input_.Push(buffer);
}

std::int32_t SampleStream::Start() {
  firstBufferProcessed_ = false;
  if (thread_ != nullptr) return 1;
  // Stop leaves the queue closed, and a closed queue would end Run at its first pop.
  input_.Reopen();
  thread_ = qd::os::Thread::Create(this, "qd::ctrl::SampleStream::run");
  if (thread_ == nullptr) return -1;
  thread_->Start();
  return 0;
}

void SampleStream::Stop() {
  if (thread_ != nullptr) {
    // Closing comes first because the pop in Run waits without limit.
    input_.Close(true);
    if (thread_->Wait(kStopWarning)) {
      YUL_LOG_WARNING("stream thread still busy after %u ms; waiting for it", kStopWarning);
      thread_->Wait(qd::os::kInfinite);
    }
    thread_->Release();
    thread_ = nullptr;
  }
  firstBufferProcessed_ = false;
}

void SampleStream::Process(Buffer*, std::int32_t) {}

int SampleStream::Run() {
  for (;;) {
    Buffer* buffer = nullptr;
    const std::int32_t left = input_.PopFront(&buffer, qd::os::kInfinite);
    if (left == BufferQueue::kClosedResult) break;
    if (left < 0 || buffer == nullptr) continue;
    Process(buffer, left);
    firstBufferProcessed_ = true;
    // Comes after Process, which needs a use of its own to keep the buffer longer.
    buffer->Unuse();
    ++processed_;
  }
  return 0;
}

}  // namespace qd::ctrl
