#pragma once

#include <atomic>
#include <cstdint>

#include "capture/ctrl/BufferManager.h"
#include "capture/ctrl/BufferQueue.h"
#include "framework/os/CriticalSection.h"
#include "framework/os/Thread.h"

namespace qd::ctrl {

// The consumer side of the buffer pool: buffers a device or file delivers
// are queued and processed in order on the stream's own thread.
class SampleStream : public BufferManager::Consumer, public qd::os::Thread::Runnable {
 public:
  using Buffer = BufferManager::Buffer;

  explicit SampleStream(bool dropWhenLate);
  ~SampleStream() override;

  // Queues the buffer (the queue takes its own use) while the stream's queue
  // is open. 0, or -1 when it is closed.
  std::int32_t Deliver(Buffer* buffer) override;
  // Starts the stream thread unless one runs; 1 when one was running, else 0.
  std::int32_t Start() override;
  // Closes the queue, discarding what waits, and joins the stream thread.
  void Stop() override;

  // Decodes or converts one buffer; `waiting` buffers are still queued.
  virtual void Process(Buffer* buffer, std::int32_t waiting);

  int Run() override;

  bool FirstBufferProcessed() const { return firstBufferProcessed_.load(); }
  // Buffers processed by the stream thread since the stream was made.
  std::uint32_t ProcessedCount() const { return processed_.load(); }
  // Set by the producer's transport while the stream thread reads them.
  bool DropWhenLate() const { return dropWhenLate_.load(); }
  void SetDropWhenLate(bool on) { dropWhenLate_ = on; }
  bool AnalysisFlag() const { return analysis_.load(); }
  void SetAnalysisFlag(bool on) { analysis_ = on; }

  // A stream thread that is still busy after this long is reported, and then
  // waited for to the end: a stream never lets go of a running thread.
  static constexpr std::uint32_t kStopWarning = 10000;

 protected:
  BufferQueue input_;
  qd::os::Thread* thread_ = nullptr;
  std::atomic<bool> firstBufferProcessed_{false};
  std::atomic<std::uint32_t> processed_{0};
  qd::os::CriticalSection lock_;
  std::atomic<bool> dropWhenLate_;
  std::atomic<bool> analysis_{false};
};

}  // namespace qd::ctrl
