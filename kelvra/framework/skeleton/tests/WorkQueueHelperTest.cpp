/*
 * Checks how stopping a worker treats requests still queued, using a small Worker whose requests
 * poll the abandon flag before working. Each request holds a shared pointer to its worker, so
 * posting needs a worker owned by one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "KWBMessaging/Station.h"
#include "framework/skeleton/WorkQueueHelper.h"

namespace {

class Worker : public trovan::skeleton::WorkQueueSharedPtrHelper<Worker> {
 public:
  Worker() : WorkQueueSharedPtrHelper(3, -1, "TestWorker", "TestWorkerBase") {}

  // Queues a request that does its work unless the worker abandons its queue.
  void Post(std::function<void()> work) {
    struct Request : KWB::ThreadedQueueRequest {
      std::shared_ptr<Worker> owner;
      std::function<void()> work;
      void Execute() override {
        if (!IsAbandoned(owner.get())) work();
      }
    };
    auto request = KWB::InterfaceRef<KWB::IThreadedQueueRequest>(new Request);
    auto* concrete = static_cast<Request*>(request.Get());
    // Throws for an unowned worker before anything reaches the queue.
    concrete->owner = shared_from_this();
    concrete->work = std::move(work);
    workQueue_->QueueRequest(request.Get());
  }
};

TEST(WorkQueueHelperTest, StopFinishingRunsTheQueuedWorkAndStopAbandoningSkipsIt) {
  for (bool finish : {true, false}) {
    auto worker = std::make_shared<Worker>();
    // A copy, because the name is still needed after the worker is gone.
    const KWB::ImmutableString station = worker->GetStationName();
    EXPECT_TRUE(KWB::StationRegistry::IsStationRegistered(station));
    std::atomic<int> done{0};
    // Pausing keeps all ten requests waiting until Stop. Otherwise some could run before the
    // abandon flag is set, and the expected count of 0 would not hold.
    worker->GetWorkQueue()->Pause();
    for (int i = 0; i < 10; ++i) worker->Post([&] { ++done; });
    worker->Stop(finish);
    EXPECT_EQ(done.load(), finish ? 10 : 0) << "finish " << finish;
    EXPECT_EQ(trovan::skeleton::WorkQueueHelper::IsAbandoned(worker.get()), !finish);
    EXPECT_FALSE(worker->GetWorkQueue());
    // Without a queue, posting is a null interface.
    EXPECT_THROW(worker->Post([] {}), KWB::NullInterfaceException);
    worker.reset();
    EXPECT_FALSE(KWB::StationRegistry::IsStationRegistered(station));
  }
  EXPECT_FALSE(trovan::skeleton::WorkQueueHelper::IsAbandoned(nullptr));
}

TEST(WorkQueueHelperTest, AWorkerNoSharedPointerOwnsCannotQueue) {
  Worker worker;
  EXPECT_THROW(worker.Post([] {}), std::bad_weak_ptr);
  worker.Stop(true);
}

}  // namespace
