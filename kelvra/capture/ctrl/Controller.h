#pragma once

#include <atomic>
#include <cstdint>

#include "capture/audio/AudioBuffer.h"
#include "capture/audio/AudioDestination.h"
#include "capture/ctrl/BufferManager.h"
#include "capture/ctrl/ControllerItem.h"
#include "capture/ctrl/CtrlClock.h"
#include "framework/ctrl/CallBackDelayer.h"
#include "framework/os/CriticalSection.h"
#include "framework/os/Thread.h"
#include "framework/property/RefCounted.h"

namespace qd::ctrl {

// The capture graph's controller: owns the clock and the thread that
// advances it every 5 ms, the audio output path and the buffer pool, and
// ticks the item that was started last. Item events are queued on its
// delayer and run on the UI thread.
class Controller : public qd::RefCounted,
                   public qd::os::Thread::Runnable,
                   public CallBackDelayer,
                   public IControllerItemStateCallback {
 public:
  static constexpr std::uint32_t kTickMilliseconds = 5;

  Controller();

  void StartThread();
  void StopThread();
  bool ThreadRunning() const { return thread_ != nullptr; }
  int Run() override;

  // Hands the output device (or none) to the audio destination; a running
  // controller restarts the destination on it.
  void SetAudioDevice(qd::audio::AudioBuffer* device);
  qd::audio::AudioDestination* GetAudioDestination() const { return audio_; }
  // The pool (held) that producers made here attach to.
  void SetBufferManager(BufferManager* pool);
  BufferManager* GetBufferManager() const { return pool_; }
  // The device manager used to open capture devices (not owned).
  void SetDeviceManager(void* manager) { deviceManager_ = manager; }

  CtrlClock* GetClock() const { return clock_; }
  CallBackDelayer* GetDelayer() { return this; }
  // The item started last (not AddRef'd), or null.
  ControllerItem* RunningItem();

  void ItemStarted(ControllerItem* item) override;
  void ItemStopped(ControllerItem* item) override;

 protected:
  ~Controller() override;

 private:
  // The running item with a reference for the caller, or null.
  ControllerItem* RunningItemRef();

  void* deviceManager_ = nullptr;
  qd::os::Thread* thread_ = nullptr;
  std::atomic<bool> stop_{false};
  qd::os::CriticalSection lock_;
  CtrlClock* clock_;
  qd::audio::AudioDestination* audio_;
  std::int64_t sampleCounter_ = 0;
  BufferManager* pool_ = nullptr;
  qd::os::CriticalSection runningLock_;
  ControllerItem* running_ = nullptr;
};

}  // namespace qd::ctrl
