#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/ThreadedWorkQueue.h"
#include "KWBMessaging/ImmutableString.h"

namespace trovan::skeleton {

// Base of every worker that owns one thread: a threaded work queue of its
// own, on which requests run one at a time in the order queued, and a
// uniquely named message station for the object's lifetime.
class WorkQueueHelper {
 public:
  // Registers the station and starts the queue's thread named `threadName`
  // (`ownerName` names the group it belongs to). Throws
  // KWB::NullInterfaceException when no work queue could be made.
  WorkQueueHelper(int priority, int value, const std::string& threadName, const std::string& ownerName);
  // Disposes of the station and lets the work queue go. A queue that Stop
  // has not stopped ends once the requests still queued have run.
  virtual ~WorkQueueHelper();

  WorkQueueHelper(const WorkQueueHelper&) = delete;
  WorkQueueHelper& operator=(const WorkQueueHelper&) = delete;

  // Stops the work queue and lets it go. With `finish` false the abandon
  // flag is set first, so requests still queued find it and return without
  // doing their work; with `finish` true they do it. Either way every queued
  // request runs before this returns (unless called from a request).
  virtual void Stop(bool finish);

  // The abort check requests are given: the abandon flag of `object` (a
  // WorkQueueHelper), false for null.
  static bool IsAbandoned(void* object);

  const KWB::ImmutableString& GetStationName() const { return station_; }
  // The queue; empty after Stop.
  KWB::InterfaceRef<KWB::ThreadedWorkQueue> GetWorkQueue() const;

 protected:
  KWB::InterfaceRef<KWB::ThreadedWorkQueue> workQueue_;
  KWB::ImmutableString station_;
  std::atomic<bool> abandoned_{false};
};

// A WorkQueueHelper whose object T is owned by std::shared_ptr, so that a
// request can keep it alive while it waits (shared_from_this throws
// std::bad_weak_ptr for an object no shared_ptr owns).
template <class T>
class WorkQueueSharedPtrHelper : public WorkQueueHelper, public std::enable_shared_from_this<T> {
 public:
  using WorkQueueHelper::WorkQueueHelper;
};

}  // namespace trovan::skeleton
