/*
 * Pairs a work queue with a message station: the constructor acquires both, Stop ends the queue
 * early, and the destructor gives back what is left.
 */
#include "framework/skeleton/WorkQueueHelper.h"

#include "KWBMessaging/Station.h"

namespace trovan::skeleton {

WorkQueueHelper::WorkQueueHelper(int priority, int value, const std::string& threadName,
                                 const std::string& ownerName)
    : workQueue_(KWB::CreateThreadedWorkQueue()), station_(KWB::StationRegistry::RegisterUniqueStation()) {
  // The destructor does not run when a constructor throws, so the station must be disposed of
  // here.
  if (!workQueue_) {
    KWB::StationRegistry::DisposeStation(station_);
    throw KWB::NullInterfaceException();
  }
  workQueue_->Initialize(priority, value, threadName, ownerName);
}

WorkQueueHelper::~WorkQueueHelper() {
  KWB::StationRegistry::DisposeStation(station_);
  workQueue_.Reset();
}

void WorkQueueHelper::Stop(bool finish) {
  // A repeated Stop does nothing, not even set the abandon flag.
  if (!workQueue_) return;
  if (!finish) abandoned_ = true;
  workQueue_->Stop();
  workQueue_.Reset();
}

bool WorkQueueHelper::IsAbandoned(void* object) {
  return object != nullptr && static_cast<WorkQueueHelper*>(object)->abandoned_.load();
}

KWB::InterfaceRef<KWB::ThreadedWorkQueue> WorkQueueHelper::GetWorkQueue() const { return workQueue_; }

}  // namespace trovan::skeleton
