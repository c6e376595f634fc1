#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "capture/audio/AudioBuffer.h"
#include "capture/audio/AudioDestination.h"
#include "capture/ctrl/BufferManager.h"
#include "capture/ctrl/ControllerItem.h"
#include "capture/ctrl/CtrlClock.h"
#include "capture/ctrl/Producer.h"
#include "framework/ctrl/CallBackDelayer.h"
#include "framework/os/CriticalSection.h"
#include "framework/os/Event.h"
#include "framework/os/Thread.h"
#include "framework/property/RefCounted.h"

namespace qd::bitmap {
struct bitmap_t;
}

namespace qd::property {
class IPropertySet;
}

namespace qd::ctrl {

class FileProducerCB;

// How the controller makes the producers of its items. The producers live
// in higher layers (capture devices, still pictures, clip files), which fill
// these in; a factory that is not set makes nothing.
struct ProducerFactories {
  // The producer of capture device `id`, opened through `deviceManager`.
  std::function<std::int32_t(void* deviceManager, std::uint32_t id, Producer** producer)> device;
  // A producer that shows a copy of `picture`; `value` is its second
  // constructor argument.
  std::function<std::int32_t(const qd::bitmap::bitmap_t& picture, std::uint32_t value, Producer** producer)>
      bitmap;
  // The producer of the clip file at `path`, built with `delayer`.
  std::function<std::int32_t(const std::u16string& path, CallBackDelayer* delayer, FileProducerCB** producer)>
      file;
};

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

  // The delayer part runs its calls on the UI queue by itself, or only when
  // its owner runs it (the crossbar's controller: the idle pass).
  explicit Controller(CallBackDelayer::Scheduling scheduling = CallBackDelayer::Scheduling::kSelf);

  // The process-wide factories (replaced whole; tests put their own in).
  static void SetProducerFactories(const ProducerFactories& factories);
  static ProducerFactories GetProducerFactories();
  // Only the clip-file factory, the others kept.
  static void SetFileProducerFactory(decltype(ProducerFactories::file) factory);

  // The controller's thread: Start makes and starts it once (a second call
  // does nothing), Stop ends and releases it (nothing when not started).
  void Start() { StartThread(); }
  void Stop() { StopThread(); }
  void StartThread();
  void StopThread();

  // Opens capture device `id` as an item (the producer's class follows the
  // device's kind); the caller owns `*item`. Negative, with no item, when
  // the device cannot be opened. `properties` (may be null) goes to the
  // producer.
  std::int32_t OpenDevice(std::uint32_t id, ControllerItem** item, qd::property::IPropertySet* properties);
  // Shows a copy of `picture` as an item; `value` is the still producer's
  // interval. Attached to the buffer pool as a client with share 0.
  std::int32_t OpenBitmap(const qd::bitmap::bitmap_t& picture, std::uint32_t value, ControllerItem** item,
                          qd::property::IPropertySet* properties);
  // The importer of a clip file: a file producer whose file opened, attached
  // to the buffer pool and wrapped in an item ticked by this controller;
  // 0x80004005 (and a null `*importer`) otherwise. The producer holds its
  // item (it reports through it) until SetController(nullptr).
  std::int32_t CreateFileItem(const std::u16string& path, ControllerItem** importer);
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
  void* GetDeviceManager() const { return deviceManager_; }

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
  // Set to end the tick wait at once when the thread stops: the wait reads
  // the process clock, which a test may hold still.
  qd::os::Event wake_;
  qd::os::CriticalSection lock_;
  CtrlClock* clock_;
  qd::audio::AudioDestination* audio_;
  std::int64_t sampleCounter_ = 0;
  BufferManager* pool_ = nullptr;
  qd::os::CriticalSection runningLock_;
  ControllerItem* running_ = nullptr;
};

}  // namespace qd::ctrl
