/*
 * Builds capture, picture and clip items from replaceable factories, and runs the thread that
 * advances the clock and ticks the item started last. An item reports its start and stop through
 * ItemStarted and ItemStopped, which swap the counted pointer that Run picks up on its next round.
 * lock_ covers a tick and changes of audio device or pool, while runningLock_ covers just the
 * running pointer. The thread has to be stopped before the clock and the running item are
 * released.
 */
#include "capture/ctrl/Controller.h"

#include "capture/ctrl/FileProducerCB.h"
#include "capture/ctrl/ProducerController.h"
#include "com/Result.h"
#include "framework/os/WaitObject.h"

namespace qd::ctrl {

namespace {

qd::os::CriticalSection& FactoryLock() {
  // Never destroyed, so a thread still running at exit can take it.
  static auto* lock = new qd::os::CriticalSection;
  return *lock;
}

// Callers hold FactoryLock for as long as they use the reference.
ProducerFactories& Factories() {
  static ProducerFactories factories;
  return factories;
}

}  // namespace

Controller::Controller(CallBackDelayer::Scheduling scheduling)
    : RefCounted(1),
      CallBackDelayer(scheduling),
      clock_(new CtrlClock()),
      audio_(new qd::audio::AudioDestination()) {}

void Controller::SetProducerFactories(const ProducerFactories& factories) {
  qd::os::CriticalSectionLock hold(FactoryLock());
  Factories() = factories;
}

// Returns a copy, so a factory is called outside the lock and a replacement made meanwhile does
// not disturb the call.
ProducerFactories Controller::GetProducerFactories() {
  qd::os::CriticalSectionLock hold(FactoryLock());
  return Factories();
}

void Controller::SetFileProducerFactory(decltype(ProducerFactories::file) factory) {
  qd::os::CriticalSectionLock hold(FactoryLock());
  Factories().file = std::move(factory);
}

std::int32_t Controller::OpenDevice(std::uint32_t id, ControllerItem** item,
                                    qd::property::IPropertySet* properties) {
  if (item == nullptr) return com::E_POINTER;
  *item = nullptr;
  const auto make = GetProducerFactories().device;
  if (!make) return com::E_FAIL;
  Producer* producer = nullptr;
  const std::int32_t result = make(deviceManager_, id, &producer);
  // A factory's own error code is passed on; success without a producer becomes E_FAIL.
  if (result < 0 || producer == nullptr) return result < 0 ? result : com::E_FAIL;
  if (properties != nullptr) producer->SetPropertySet(properties);
  // Live producers present each frame as it comes: the controller's clock
  // does not tick their item.
  *item = new ProducerController(producer, clock_, this);
  producer->Release();
  return 0;
}

std::int32_t Controller::OpenBitmap(const qd::bitmap::bitmap_t& picture, std::uint32_t value,
                                    ControllerItem** item, qd::property::IPropertySet* properties) {
  if (item == nullptr) return com::E_POINTER;
  *item = nullptr;
  const auto make = GetProducerFactories().bitmap;
  if (!make) return com::E_FAIL;
  Producer* producer = nullptr;
  const std::int32_t result = make(picture, value, &producer);
  if (result < 0 || producer == nullptr) return result < 0 ? result : com::E_FAIL;
  if (properties != nullptr) producer->SetPropertySet(properties);
  // Not every producer is a client of the pool, hence the cast. With no pool set, the client is
  // left unattached; a client without a manager takes its memory from the system.
  if (auto* client = dynamic_cast<BufferManager::Client*>(producer); client != nullptr && pool_ != nullptr)
    pool_->AttachClient(client, 0.0f);
  *item = new ProducerController(producer, clock_, this);
  producer->Release();
  return 0;
}

std::int32_t Controller::CreateFileItem(const std::u16string& path, ControllerItem** importer) {
  if (importer == nullptr) return com::E_POINTER;
  *importer = nullptr;
  const auto make = GetProducerFactories().file;
  if (!make) return com::E_FAIL;
  FileProducerCB* producer = nullptr;
  // The factory's return value is not used: the producer pointer and IsFileOpened decide. A
  // producer whose file did not open is released below and the call answers E_FAIL.
  make(path, this, &producer);
  if (producer == nullptr) return com::E_FAIL;
  std::int32_t result = com::E_FAIL;
  if (producer->IsFileOpened()) {
    if (pool_ != nullptr) pool_->AttachClient(producer, 0.0f);
    ControllerItem* item = new ProducerController(producer, clock_, this);
    // Lets the item report its start here, which is what makes Run tick it.
    item->SetStateCallback(this);
    // The producer reports positionings and played frames through its item;
    // whoever lets the importer go cuts this link first.
    producer->SetController(item);
    *importer = item;
    result = 0;
  }
  producer->Release();
  return result;
}

Controller::~Controller() {
  // Run uses the clock and the running item, so it must have ended before they are released.
  StopThread();
  // Events still queued refer to items that may go with us.
  DiscardPending();
  if (running_ != nullptr) running_->Release();
  clock_->Release();
  if (pool_ != nullptr) pool_->Release();
  audio_->Release();
}

void Controller::StartThread() {
  if (thread_ != nullptr) return;
  // Both are left set by an earlier StopThread; without the reset a restarted thread would end at
  // once. If the thread cannot be created, thread_ stays null and a later call tries again.
  stop_ = false;
  wake_.Reset();
  thread_ = qd::os::Thread::Create(this, "qd::ctrl::Controller::Run");
  if (thread_ == nullptr) return;
  thread_->Start();
  thread_->SetPriority(6);
}

// Sets the flag before the event, so the woken thread finds it. The wait has no limit: calling
// this from the controller's own thread, or while holding lock_ that a tick needs, would hang.
void Controller::StopThread() {
  if (thread_ == nullptr) return;
  stop_ = true;
  wake_.Set();
  thread_->Wait(qd::os::kInfinite);
  thread_->Release();
  thread_ = nullptr;
}

int Controller::Run() {
  while (!stop_) {
    clock_->Update(CtrlClock::Now());
    // The reference keeps the item alive through the tick even if another thread stops or replaces
    // it meanwhile.
    ControllerItem* item = RunningItemRef();
    if (item != nullptr) {
      qd::os::CriticalSectionLock hold(lock_);
      item->Tick(clock_->GetTime());
    }
    if (item != nullptr) item->Release();
    wake_.Wait(kTickMilliseconds);
  }
  return 0;
}

// The destination is stopped on the old device before the switch and started on the new one with
// the sample count back at zero. Without a running thread, just the device is changed.
void Controller::SetAudioDevice(qd::audio::AudioBuffer* device) {
  qd::os::CriticalSectionLock hold(lock_);
  const bool running = thread_ != nullptr;
  if (running) audio_->Stopped(0);
  audio_->SetDevice(device);
  if (running) {
    sampleCounter_ = 0;
    audio_->Started(0);
  }
}

void Controller::SetBufferManager(BufferManager* pool) {
  qd::os::CriticalSectionLock hold(lock_);
  // Taken before the old reference is dropped, so setting the same pool again cannot destroy it.
  // Producers made earlier are not attached to the new pool here.
  if (pool != nullptr) pool->AddRef();
  if (pool_ != nullptr) pool_->Release();
  pool_ = pool;
}

ControllerItem* Controller::RunningItem() {
  qd::os::CriticalSectionLock hold(runningLock_);
  return running_;
}

ControllerItem* Controller::RunningItemRef() {
  qd::os::CriticalSectionLock hold(runningLock_);
  // Counted inside the lock; otherwise ItemStopped could release the item between the read and the
  // AddRef.
  if (running_ != nullptr) running_->AddRef();
  return running_;
}

// Called under the item's lock, so the controller lock is not taken here: a
// tick holds it while it takes the item lock. The running item has a lock of
// its own that nothing else is taken under.
void Controller::ItemStarted(ControllerItem* item) {
  item->AddRef();
  ControllerItem* previous;
  {
    qd::os::CriticalSectionLock hold(runningLock_);
    previous = running_;
    running_ = item;
  }
  // Released outside the lock, since this may destroy the item. If the same item starts twice,
  // this drops the extra reference.
  if (previous != nullptr) previous->Release();
}

void Controller::ItemStopped(ControllerItem* item) {
  ControllerItem* previous = nullptr;
  {
    qd::os::CriticalSectionLock hold(runningLock_);
    // A late stop must not clear a newer item: if A starts, then B, then A stops, B stays the
    // running item.
    if (running_ == item) {
      previous = running_;
      running_ = nullptr;
    }
  }
  if (previous != nullptr) previous->Release();
}

}  // namespace qd::ctrl
