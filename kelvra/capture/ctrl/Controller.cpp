#include "capture/ctrl/Controller.h"

#include "framework/os/Sleep.h"
#include "framework/os/WaitObject.h"

namespace qd::ctrl {

Controller::Controller()
    : RefCounted(1), clock_(new CtrlClock()), audio_(new qd::audio::AudioDestination()) {}

Controller::~Controller() {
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
  stop_ = false;
  thread_ = qd::os::Thread::Create(this, "qd::ctrl::Controller::Run");
  if (thread_ == nullptr) return;
  thread_->Start();
  thread_->SetPriority(6);
}

void Controller::StopThread() {
  if (thread_ == nullptr) return;
  stop_ = true;
  thread_->Wait(qd::os::kInfinite);
  thread_->Release();
  thread_ = nullptr;
}

int Controller::Run() {
  while (!stop_) {
    clock_->Update(CtrlClock::Now());
    ControllerItem* item = RunningItemRef();
    if (item != nullptr) {
      qd::os::CriticalSectionLock hold(lock_);
      item->Tick(clock_->GetTime());
    }
    if (item != nullptr) item->Release();
    qd::os::Sleep(kTickMilliseconds);
  }
  return 0;
}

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
  if (previous != nullptr) previous->Release();
}

void Controller::ItemStopped(ControllerItem* item) {
  ControllerItem* previous = nullptr;
  {
    qd::os::CriticalSectionLock hold(runningLock_);
    if (running_ == item) {
      previous = running_;
      running_ = nullptr;
    }
  }
  if (previous != nullptr) previous->Release();
}

}  // namespace qd::ctrl
