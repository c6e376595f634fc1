#pragma once

#include <atomic>
#include <cstdint>

#include "capture/ctrl/BufferManager.h"
#include "capture/ctrl/Producer.h"
#include "capture/streams/RawVideoStream.h"
#include "framework/os/Event.h"
#include "framework/os/Thread.h"
#include "picture/Bitmap.h"

namespace qd::ctrl {

// Shows one still picture as video (the monitor's test pattern): a thread of
// its own hands the same picture to the stream every N milliseconds.
class BitmapVideoProducer : public Producer,
                            public BufferManager::Client,
                            public BufferManager::Producer,
                            public qd::os::Thread::Runnable {
 public:
  // Copies `picture`; `interval` is N, in milliseconds (at least 1).
  BitmapVideoProducer(const qd::bitmap::bitmap_t& picture, std::uint32_t interval);

  std::int32_t Prepare() override;
  std::int32_t Unprepare() override;
  std::int32_t Start(std::int64_t position, std::int64_t end) override;
  void Stop() override;

  BufferManager::Buffer* AllocateBuffer(std::uint32_t size) override;
  int Run() override;

  RawVideoStream& Video() { return video_; }
  std::uint32_t Interval() const { return interval_; }
  std::uint64_t Delivered() const { return delivered_.load(); }

 protected:
  ~BitmapVideoProducer() override;

 private:
  RawVideoStream video_{false};
  qd::bitmap::bitmap_t picture_;
  std::uint32_t interval_;
  qd::os::Thread* thread_ = nullptr;
  std::atomic<bool> stop_{false};
  // Set to cut the wait between two pictures short when stopping.
  qd::os::Event wake_;
  std::atomic<std::uint64_t> delivered_{0};
};

}  // namespace qd::ctrl
